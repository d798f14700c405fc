#!/usr/bin/env bash
# One-step set-up on Debian 12: installs what is missing, builds, then runs the reader or the tests.
#   bash scripts/setup.sh run    build (release) and start the reader
#   bash scripts/setup.sh test   check the C++ files' layout (.clang-format), build with ASan+UBSan, run
#                                every test, then the threaded tests under TSan,
#                                then the fuzz targets (clang, build-fuzz) for FUZZ_SECONDS (30) each
set -euo pipefail
mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc)}   # JOBS caps the build and test jobs on a shared machine

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-multimedia-dev qt6-pdf-dev qt6-image-formats-plugins libqt6svg6
    libzip-dev libarchive-dev libavif-dev libvips-dev libswscale-dev zlib1g-dev liblzma-dev
    p7zip-full ffmpeg unrar-free
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    xdg-utils fonts-noto-color-emoji fonts-noto-cjk
    clang libclang-rt-14-dev clang-format-14 python3
)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

build() { # build DIR TYPE SANITIZE
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$2" -DVARNOCK_SANITIZE="$3" >/dev/null
    cmake --build "$1" -j "$jobs"
}

install_missing
case "$mode" in
run)
    build "$root/build" RelWithDebInfo ""
    exec "$root/build/varnock-viewer"
    ;;
test)
    bash "$root/scripts/check_format.sh"
    build "$root/build-asan" Debug "address;undefined"
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
    build "$root/build-tsan" Debug "thread"
    ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L threaded
    cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DVARNOCK_FUZZ=ON >/dev/null
    cmake --build "$root/build-fuzz" -j "$jobs" --target varnock-fuzz
    FUZZ_BUILD="$root/build-fuzz" FUZZ_JOBS=$(( jobs < 4 ? jobs : 4 )) \
        bash "$root/fuzz/run.sh" "${FUZZ_SECONDS:-30}"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
