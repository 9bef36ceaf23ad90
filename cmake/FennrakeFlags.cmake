# Compiler settings shared by every target of the project.

# Warnings are errors on the project's compilers (gcc native, mingw-w64 gcc, clang), in CI
# too; FENNRAKE_WERROR=OFF keeps them warnings for a compiler the project is not tried with.
option(FENNRAKE_WERROR "Treat compiler warnings as errors" ON)

function(fennrake_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(FENNRAKE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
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
    target_compile_options(${target} PRIVATE
        -ffp-contract=off -fvisibility=hidden
        $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fvisibility-inlines-hidden>)
endfunction()

# No build paths in what the Windows build ships: source and build folders are written as "."
# and "build" in the file names the compiler records (__FILE__, debug information), so that two
# clones of one commit at different paths build the same bytes. (Native builds keep the full
# paths, which debuggers and sanitizer reports use to find the sources.)
if(WIN32)
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                        -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()

# FENNRAKE_SANITIZED tells the code it runs under sanitizers: the allocation seam then takes
# blocks of exactly the size asked for, so that the sanitizers see an overrun of even one byte.
if(FENNRAKE_SANITIZE)
    add_compile_options(-fsanitize=${FENNRAKE_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_compile_definitions(FENNRAKE_SANITIZED)
    add_link_options(-fsanitize=${FENNRAKE_SANITIZE})
endif()
