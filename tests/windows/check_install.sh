#!/bin/sh
# Installs the Windows build into a staging prefix (the layout of the zip) and checks it: the
# DLL, both import libraries, the headers, the CMake package and the README. Then a small C host
# (tests/install/consumer.c) is built against it three ways, through find_package, with the
# MinGW import library and with the MSVC one, and run beside a copy of the DLL, as a Windows
# program finds it.
#   check_install.sh BUILD WORK CC TOOLCHAIN_FILE EMULATOR
set -eu
build=$1
work=$2
cc=$3
toolchain=$4
emulator=$5
here=$(cd "$(dirname "$0")/../install" && pwd)
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/playback-profile.dll lib/libplayback-profile.dll.a lib/playback-profile.lib \
    include/qx_common.h include/qxeq.h include/qxtp.h \
    lib/cmake/playback-profile/playback-profile-config.cmake \
    lib/cmake/playback-profile/playback-profile-config-version.cmake \
    lib/cmake/playback-profile/playback-profile-targets.cmake README-windows.txt; do
    if [ ! -f "$prefix/$f" ]; then
        echo "the install lacks $f" >&2
        exit 1
    fi
done

run() {  # EXE: copied beside the installed DLL's copy and run there
    cp "$prefix/bin/playback-profile.dll" "$(dirname "$1")/"
    $emulator "$1"
}

cmake -S "$here" -B "$work/consumer-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-build" >/dev/null
run "$work/consumer-build/consumer.exe"

mkdir -p "$work/mingw" "$work/msvc"
"$cc" -std=c99 -Wall -Werror -I"$prefix/include" -o "$work/mingw/consumer.exe" \
    "$here/consumer.c" "$prefix/lib/libplayback-profile.dll.a"
run "$work/mingw/consumer.exe"
"$cc" -std=c99 -Wall -Werror -I"$prefix/include" -o "$work/msvc/consumer.exe" \
    "$here/consumer.c" "$prefix/lib/playback-profile.lib"
run "$work/msvc/consumer.exe"
