# Compiler settings shared by every target of the project.

# Warnings are errors on both compilers (gcc native, mingw-w64 gcc, clang).
function(fennrake_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The plug-in: no exceptions or RTTI (nothing may be thrown across the host boundary), hidden
# symbols, and no floating-point contraction so that every arithmetic step rounds exactly as
# written (no fused multiply-add).
function(fennrake_plugin_flags target)
    fennrake_warnings(${target})
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -ffp-contract=off
                                             -fvisibility=hidden -fvisibility-inlines-hidden)
endfunction()

if(FENNRAKE_SANITIZE)
    add_compile_options(-fsanitize=${FENNRAKE_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${FENNRAKE_SANITIZE})
endif()
