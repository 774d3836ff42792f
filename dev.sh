#!/usr/bin/env bash
# Set-up, build, run and test on a Debian machine.
#   ./dev.sh run     install what is missing, build, start Ondulo
#   ./dev.sh test    install what is missing, build, run every test
#   ./dev.sh bench   install what is missing, build, run the benchmarks
#   ./dev.sh build   install what is missing and build
#   ./dev.sh screenshots  build, then picture every window offscreen into docs/screenshots
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake make g++ pkg-config qt6-base-dev libgl-dev libcli11-dev nlohmann-json3-dev
          libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation2)
[ "${1:-}" = bench ] && packages+=(sox)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
    local bench=OFF
    [ "${1:-}" = bench ] && bench=ON
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DONDULO_BUILD_BENCH=$bench
    cmake --build build -j"$(nproc)"
}

case "${1:-}" in
    run)
        install_missing
        build
        exec build/ondulo
        ;;
    test)
        install_missing
        build
        QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$(nproc)"
        ;;
    bench)
        install_missing
        build bench
        build/bench/ondulo-bench "${@:2}"
        ;;
    build)
        install_missing
        build
        ;;
    screenshots)
        install_missing
        build
        QT_QPA_PLATFORM=offscreen build/ondulo-screenshots build/demo docs/screenshots
        ;;
    *)
        echo "usage: $0 run|test|bench|build|screenshots" >&2
        exit 2
        ;;
esac
