#!/usr/bin/env bash
# Builds the library for 64-bit Windows with Debian's mingw-w64 (cmake/x86_64-w64-mingw32.cmake)
# into build-windows/, runs its whole test suite under wine64, checks that it computes what the
# Linux build in NATIVE computes, and packs build-windows/playback-profile-VERSION-win64.zip.
#   scripts/cross-windows.sh [NATIVE]    (NATIVE: a Linux build folder, default build/)
# yyjson (from the Debian source the bootstrap unpacks) and GoogleTest (/usr/src/googletest)
# are built once for the toolchain into build-windows/deps/. The tests run in a wine prefix of
# their own, build-windows/wine/, with one wineboot and one persistent wineserver per run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$root/build}
build=$root/build-windows
deps=$build/deps
toolchain=$root/cmake/x86_64-w64-mingw32.cmake
yyjson_src=${QX_YYJSON_SOURCE:-/usr/local/src/yyjson-win64}
wine_dir=/usr/lib/wine

step() {  # NAME COMMAND...: runs the command and says how long it took
    local name=$1 start=$SECONDS
    shift
    "$@"
    echo "cross-windows: $name took $((SECONDS - start)) s"
}

# MARK: dependencies, built once
build_deps() {
    local stamp
    stamp="yyjson $(cat "$yyjson_src/DEBIAN-VERSION" 2>/dev/null || echo unknown); googletest"
    if [ -f "$deps/stamp" ] && [ "$(cat "$deps/stamp")" = "$stamp" ]; then
        return
    fi
    rm -rf "$deps"
    cmake -S "$yyjson_src" -B "$deps/yyjson" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DYYJSON_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX="$deps/prefix" >/dev/null
    cmake --build "$deps/yyjson" -j2 >/dev/null
    cmake --install "$deps/yyjson" >/dev/null
    cmake -S /usr/src/googletest -B "$deps/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$deps/prefix" \
        >/dev/null
    cmake --build "$deps/googletest" -j2 >/dev/null
    cmake --install "$deps/googletest" >/dev/null
    echo "$stamp" >"$deps/stamp"
}
if [ ! -f "$yyjson_src/src/yyjson.h" ]; then
    echo "cross-windows: no yyjson source in $yyjson_src; run scripts/bootstrap.sh" >&2
    exit 1
fi
step "dependencies (yyjson, GoogleTest)" build_deps

# MARK: library, tests and examples; the command-line tool needs libsndfile and stays out
build_library() {
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_FIND_ROOT_PATH="$deps/prefix" -DQX_YYJSON_SOURCE="$yyjson_src" \
        -DQX_BUILD_TOOLS=OFF -DQX_BUILD_LV2=OFF >/dev/null
    cmake --build "$build" -j2
}
step "cross build" build_library

# MARK: wine: one prefix, one wineboot, one persistent wineserver for the whole run
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
stop_wine() { "$wine_dir/wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT
start_wine() {
    # Detached standard streams: a server or service holding a test's output pipe open would
    # keep ctest waiting for it.
    setsid "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1 &
    "$wine_dir/wine64" wineboot --init </dev/null >/dev/null 2>&1
}
step "wineboot" start_wine
# A test that hangs under wine (a wine service dying under a loaded machine has done it once)
# is stopped after two minutes and run once more, with a new server if the old one went; a
# result that is wrong twice still fails the stage.
step "test suite under wine" ctest --test-dir "$build" --output-on-failure -j2 --timeout 120 \
    --repeat until-pass:2

# MARK: the same results as the Linux build
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" >/dev/null
fi
cmake --build "$native" -j2 --target bits_report peak_report json_replay portable_math_sweep >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"; stop_wine' EXIT
run_both() {  # PROGRAM [ARG]: its output on Linux into $work/linux, under wine into $work/windows
    local program=$1
    shift
    "$native/bin/$program" "$@" >"$work/linux"
    # A folder as a Windows program is given one: wine's drive Z: is the root of the file system.
    local args=("$@")
    if [ $# -gt 0 ] && [ -d "$1" ]; then
        args=("Z:${1//\//\\}")
    fi
    "$build/wine64-run" "$build/bin/$program.exe" "${args[@]}" | tr -d '\r' >"$work/windows"
}
# Coefficients and responses must be the same bits. Peaks and fits are reported: the platform's
# sin, cos and pow (MinGW's runtime) and tan and atan (correctly rounded off glibc) give other
# last bits than glibc's for a small share of arguments, and the peak search and the fit feed
# many of them through an optimisation that carries a last-bit difference on.
bits() {  # WHAT PROGRAM [ARGS...]
    local what=$1 kind count differ largest failed=0
    shift
    run_both "$@"
    awk -f "$root/scripts/compare-bits.awk" "$work/linux" "$work/windows" >"$work/tally"
    while read -r kind count differ largest; do
        echo "cross-windows: $what, $kind: $count lines, $differ differ (largest $largest ulp)"
        if [ "$differ" != 0 ] && { [ "$kind" = coeffs ] || [ "$kind" = response ]; }; then
            failed=1
        fi
    done <"$work/tally"
    if [ "$failed" = 1 ]; then
        echo "cross-windows: $what: coefficients or responses differ between Linux and Windows:" >&2
        diff "$work/linux" "$work/windows" | grep -E ' (coeffs|response) ' | cut -c 1-160 |
            head -n 20 >&2
        exit 1
    fi
}
same() {  # WHAT PROGRAM [DIR]: the program prints the same on Linux and under wine
    local what=$1
    shift
    run_both "$@"
    if ! cmp -s "$work/linux" "$work/windows"; then
        echo "cross-windows: $what differs between Linux and Windows:" >&2
        diff "$work/linux" "$work/windows" | head -n 20 >&2
        exit 1
    fi
    echo "cross-windows: $what: $(wc -l <"$work/linux") lines, the same on Linux and Windows"
}
compare() {
    bits "every preset at every common rate" bits_report
    bits "every preset at every 997th rate" peak_report 997
    local suite=$root/../shared/jsontestsuite/test_parsing
    if [ -d "$suite" ]; then
        same "the JSON test suite imported (yyjson $(cat "$yyjson_src/DEBIAN-VERSION") against\
 $(pkg-config --modversion yyjson))" json_replay "$suite"
    else
        echo "cross-windows: $suite is not there: no JSON suite replay" >&2
    fi
    "$native/bin/portable_math_sweep" 10000000
}
step "comparison with Linux" compare

# MARK: the package
pack() {
    local version name stage
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    name=playback-profile-$version-win64
    stage=$work/$name
    cmake --install "$build" --prefix "$stage" >/dev/null
    rm -f "$build/$name.zip"
    (cd "$work" && zip -q -r -X "$build/$name.zip" "$name")
    echo "cross-windows: $build/$name.zip holds:"
    (cd "$work" && find "$name" -type f | sort | sed 's/^/  /')
}
step "package" pack
