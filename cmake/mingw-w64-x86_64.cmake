# Cross build for 64-bit Windows with Debian's mingw-w64, tested under Wine.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# FENNRAKE_MINGW_THREADS chooses the compilers' thread model. posix (the default) is what the
# test programs need (GoogleTest uses std::mutex); the module itself is then built in a nested
# build with the win32 model (module/CMakeLists.txt). win32 builds the module directly and
# nothing that needs threads: the release package's build (FENNRAKE_TESTS=OFF).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FENNRAKE_MINGW_THREADS posix CACHE STRING "Thread model of the mingw-w64 compilers (posix or win32)")
set_property(CACHE FENNRAKE_MINGW_THREADS PROPERTY STRINGS posix win32)
if(NOT FENNRAKE_MINGW_THREADS MATCHES "^(posix|win32)$")
    message(FATAL_ERROR "FENNRAKE_MINGW_THREADS is '${FENNRAKE_MINGW_THREADS}': posix or win32")
endif()
# The compiler checks' own projects read this file too: they get the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FENNRAKE_MINGW_THREADS)

set(FENNRAKE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FENNRAKE_MINGW_TRIPLE}-gcc-${FENNRAKE_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${FENNRAKE_MINGW_TRIPLE}-g++-${FENNRAKE_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${FENNRAKE_MINGW_TRIPLE}-windres)

# Look for headers and libraries of the target only, programs of the build machine only.
set(CMAKE_FIND_ROOT_PATH /usr/${FENNRAKE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the cross build (the test programs too) links the GCC, C++ and (posix model)
# threads runtimes statically, so that it runs with no MinGW DLL on the path: under Wine here, and from
# Layout's folder on a user's machine, which holds none.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest (and try_run) start the Windows programs through Wine's 64-bit loader. Debian's wine64
# package installs it outside PATH; FENNRAKE_WINE overrides the location.
if(DEFINED ENV{FENNRAKE_WINE} AND NOT "$ENV{FENNRAKE_WINE}" STREQUAL "")
    set(FENNRAKE_WINE_DEFAULT $ENV{FENNRAKE_WINE})
elseif(EXISTS /usr/lib/wine/wine64)
    set(FENNRAKE_WINE_DEFAULT /usr/lib/wine/wine64)
else()
    set(FENNRAKE_WINE_DEFAULT wine64)
endif()
set(FENNRAKE_WINE ${FENNRAKE_WINE_DEFAULT} CACHE FILEPATH "Wine loader that runs the Windows test programs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${FENNRAKE_WINE})
