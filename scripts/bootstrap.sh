#!/usr/bin/env bash
# Installs everything the build, the tests and the tools need on a fresh Debian 12 machine.
# Run as root; safe to run again (apt-get skips what is installed, yyjson is skipped when present).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo "$0" "$@"
    fi
    echo "bootstrap: run as root (it installs packages with apt-get)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive

packages=(
    build-essential cmake pkg-config git ca-certificates
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-14-dev llvm valgrind
    libsndfile1-dev libcli11-dev libxml2-utils
    lv2-dev lilv-utils sordi serdi ffmpeg
    gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    # Debian packages and their checks (scripts/build-debs.sh, scripts/check-abi.sh)
    debhelper help2man lintian abigail-tools
    # the arm64 cross build and its test run (scripts/cross-arm64.sh)
    crossbuild-essential-arm64 qemu-user
    # the players and hosts tests/hosts/ runs the plugin in: PipeWire with its session manager
    # (filter-chain, null sink, pw-play/pw-record/pw-cli) under a private D-Bus, mpv, and jalv
    # under a dummy JACK server
    pipewire-bin wireplumber libspa-0.2-modules dbus-daemon dbus-bin
    mpv jalv jackd2
)
# The Python package (python/): Debian's interpreter with numpy, cffi and pytest for its tests,
# scipy for bench/python_eq.py, soundfile for the docs/python.md example, setuptools, pip and
# venv for `pip install ./python`, and pybuild for the python3-playback-profile package.
packages+=(
    python3-numpy python3-cffi python3-pytest python3-scipy python3-soundfile
    python3-setuptools python3-pip python3-venv dh-python pybuild-plugin-pyproject python3-all
)
# Target libraries of the arm64 build, installed beside the native ones through multiarch.
cross_arch=arm64
cross_packages=(libgtest-dev libgmock-dev libsndfile1-dev)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

native_arch=$(dpkg --print-architecture)
if [ "$native_arch" = "$cross_arch" ]; then
    cross_arch=""
elif ! dpkg --print-foreign-architectures | grep -qx "$cross_arch"; then
    dpkg --add-architecture "$cross_arch"
    need_update=1
fi

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
if [ -n "$cross_arch" ]; then
    for p in "${cross_packages[@]}"; do
        installed "$p:$cross_arch" || missing+=("$p:$cross_arch")
    done
fi
if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
    apt-get update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# yyjson 0.12.0 is not in Debian 12's suites. Its unstable packages depend only on libc6, so they
# are fetched from the mirror this system already uses, through a temporary source list that
# leaves the system's own apt configuration untouched; the arm64 build gets them the same way.
yyjson_wanted=0.12.0
yyjson_deb_version=0.12.0+ds-2

have_yyjson() {  # ARCH
    local v
    v=$(dpkg-query -W -f='${Status} ${Version}' "libyyjson-dev:$1" 2>/dev/null) || return 1
    case $v in "install ok installed "*) ;; *) return 1 ;; esac
    dpkg --compare-versions "${v##* }" ge "$yyjson_wanted"
}

system_mirror() {
    local m=""
    if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
        m=$(awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' \
            /etc/apt/sources.list.d/*.sources | grep -v -- '-security' | head -n 1)
    fi
    if [ -z "$m" ] && [ -f /etc/apt/sources.list ]; then
        m=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' \
            /etc/apt/sources.list | grep -v -- '-security' | head -n 1)
    fi
    printf '%s' "$m"
}

yyjson_archs=()
for a in "$native_arch" $cross_arch; do
    if have_yyjson "$a"; then
        echo "bootstrap: yyjson $(dpkg-query -W -f='${Version}' "libyyjson-dev:$a") ($a) already installed"
    else
        yyjson_archs+=("$a")
    fi
done

if [ "${#yyjson_archs[@]}" -gt 0 ]; then
    mirror=$(system_mirror)
    if [ -z "$mirror" ]; then
        echo "bootstrap: no Debian mirror found in /etc/apt/sources.list.d or /etc/apt/sources.list" >&2
        exit 1
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/lists/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror sid main" \
        >"$work/sid.list"
    apt_opts=(-o "Dir::Etc::sourcelist=$work/sid.list" -o "Dir::Etc::sourceparts=-"
              -o "Dir::State::Lists=$work/lists" -o "APT::Get::List-Cleanup=0")
    apt-get "${apt_opts[@]}" update -q
    # Native and cross copies must be the same version (Multi-Arch: same): fetch every
    # architecture's, even one already installed, so a newer fallback replaces them together.
    wanted=()
    for a in "$native_arch" $cross_arch; do
        wanted+=("libyyjson0:$a=$yyjson_deb_version" "libyyjson-dev:$a=$yyjson_deb_version")
    done
    (
        cd "$work"
        if ! apt-get "${apt_opts[@]}" download "${wanted[@]}"; then
            current=$(apt-cache "${apt_opts[@]}" policy libyyjson-dev |
                awk '/Candidate:/ { print $2 }')
            echo "bootstrap: yyjson $yyjson_deb_version is gone from unstable;" \
                 "installing its current version $current instead" >&2
            apt-get "${apt_opts[@]}" download "${wanted[@]%%=*}"
        fi
    )
    apt-get install -y -q "$work"/libyyjson0_*.deb "$work"/libyyjson-dev_*.deb
    echo "bootstrap: installed yyjson $(pkg-config --modversion yyjson)"
fi

# MARK: Windows cross build (scripts/cross-windows.sh)
# mingw-w64 with posix threads, wine64 to run the tests, zip for the package; yyjson's source
# from Debian (sid's 0.12.0, else trixie's 0.10.0, the newest the mirror serves), unpacked once
# into /usr/local/src/yyjson-win64 for the script to build statically. GoogleTest's source comes
# with the googletest package above (/usr/src/googletest).
windows_packages=(g++-mingw-w64-x86-64-posix wine64 zip)
windows_missing=()
for p in "${windows_packages[@]}"; do
    installed "$p" || windows_missing+=("$p")
done
if [ "${#windows_missing[@]}" -gt 0 ]; then
    apt-get install -y -q --no-install-recommends "${windows_missing[@]}" ||
        { apt-get update -q && apt-get install -y -q --no-install-recommends "${windows_missing[@]}"; }
fi

yyjson_win_dir=/usr/local/src/yyjson-win64
if [ ! -f "$yyjson_win_dir/src/yyjson.h" ]; then
    mirror=$(system_mirror)
    if [ -z "$mirror" ]; then
        echo "bootstrap: no Debian mirror found for yyjson's source" >&2
        exit 1
    fi
    src_work=$(mktemp -d)
    mkdir -p "$src_work/lists/partial"
    for suite in sid trixie; do
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
    done >"$src_work/src.list"
    src_opts=(-o "Dir::Etc::sourcelist=$src_work/src.list" -o "Dir::Etc::sourceparts=-"
              -o "Dir::State::Lists=$src_work/lists" -o "APT::Get::List-Cleanup=0")
    apt-get "${src_opts[@]}" update -q
    chown _apt "$src_work" 2>/dev/null || true
    # Newest first. apt checks every file it saves against the signed index; the mirror may
    # lack a version's .dsc, so the upstream tarball alone is enough (Debian's +ds repack only
    # drops files the library does not build from).
    found=""
    for v in $(apt-cache "${src_opts[@]}" showsrc yyjson | awk '/^Version:/ { print $2 }' |
               sort -r -V); do
        (cd "$src_work" && apt-get "${src_opts[@]}" source --download-only "yyjson=$v") || true
        orig=$(find "$src_work" -maxdepth 1 -name "yyjson_${v%-*}.orig.tar.*" | head -n 1)
        if [ -n "$orig" ]; then
            found=$v
            break
        fi
        echo "bootstrap: yyjson $v source is not served; trying an older one" >&2
    done
    if [ -z "$found" ]; then
        echo "bootstrap: no yyjson source package could be downloaded" >&2
        exit 1
    fi
    rm -rf "$yyjson_win_dir.tmp"
    mkdir -p "$yyjson_win_dir.tmp"
    tar -xf "$orig" -C "$yyjson_win_dir.tmp" --strip-components=1
    echo "$found" >"$yyjson_win_dir.tmp/DEBIAN-VERSION"
    rm -rf "$yyjson_win_dir"
    mv "$yyjson_win_dir.tmp" "$yyjson_win_dir"
    rm -rf "$src_work"
    echo "bootstrap: yyjson source $found unpacked into $yyjson_win_dir"
fi
