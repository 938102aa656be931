# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix: the posix
# thread model, so std::mutex and std::thread work). Everything the library and the tests need
# from the toolchain is linked in statically: the DLL imports only system DLLs. Programs the build
# makes, the tests included, run through wine64 in a prefix of the build folder's own; see
# scripts/cross-windows.sh, which builds yyjson and GoogleTest for this toolchain first and passes
# their prefix in CMAKE_FIND_ROOT_PATH.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Target headers, libraries and packages only from the toolchain and the prefixes given;
# programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthreads linked in: nothing to ship beside a program or the DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# wine64 runs the programs, headless and quiet, in a prefix of the build folder's own (made by
# the first run, or by scripts/cross-windows.sh with one wineboot). The emulator is one program
# path, as the tests expect: a small wrapper written into the build folder. Debian installs
# wine64 outside PATH.
find_program(QX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
get_property(qx_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(QX_WINE64 AND NOT qx_in_try_compile)
  set(QX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "WINEPREFIX of the test runs")
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/wine64-run" @ONLY CONTENT [[#!/bin/sh
# Runs a Windows program of this build under wine64 (written by the toolchain file).
exec env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX='@QX_WINEPREFIX@' WINEDEBUG=-all \
    WINEDLLOVERRIDES='mscoree,mshtml=' '@QX_WINE64@' "$@"
]])
  file(CHMOD "${CMAKE_BINARY_DIR}/wine64-run" FILE_PERMISSIONS OWNER_READ OWNER_WRITE
    OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine64-run")
endif()
