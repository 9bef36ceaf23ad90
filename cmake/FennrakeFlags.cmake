# Compiler settings shared by every target of the project.

# Warnings are errors on both compilers (gcc native, mingw-w64 gcc, clang).
function(fennrake_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # gcc 12 reports impossible overlaps inside std::string concatenation when it inlines at
    # -O3 (a known false positive of its -Wrestrict); later releases no longer do.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()

# The plug-in: no exceptions or RTTI (nothing may be thrown across the host boundary), hidden
# symbols, and no floating-point contraction so that every arithmetic step rounds exactly as
# written (no fused multiply-add).
function(fennrake_plugin_flags target)
    fennrake_warnings(${target})
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -ffp-contract=off
                                             -fvisibility=hidden -fvisibility-inlines-hidden)
endfunction()

# FENNRAKE_SANITIZED tells the code it runs under sanitizers: the allocation seam then takes
# blocks of exactly the size asked for, so that the sanitizers see an overrun of even one byte.
if(FENNRAKE_SANITIZE)
    add_compile_options(-fsanitize=${FENNRAKE_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_compile_definitions(FENNRAKE_SANITIZED)
    add_link_options(-fsanitize=${FENNRAKE_SANITIZE})
endif()
