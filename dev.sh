#!/usr/bin/env bash
# Set-up, build, run and test on a Debian machine.
#   ./dev.sh run     install what is missing, build, start Ondulo
#   ./dev.sh test    install what is missing, build, run every test
#   ./dev.sh bench   install what is missing, build, run the benchmarks
#   ./dev.sh build   install what is missing and build
#   ./dev.sh screenshots  build, then picture every window offscreen into docs/screenshots
#   ./dev.sh sanitize        build with ASan and UBSan into build-san/ and run every test
#   ./dev.sh fuzz [SECONDS [TARGET...]]  build the libFuzzer targets into build-fuzz/ (clang, ASan,
#                            UBSan) and run each for SECONDS (default 60)
#
# ONDULO_WERROR=ON in the environment builds with warnings as errors (.ci/run sets it).
set -euo pipefail
cd "$(dirname "$0")"
werror="${ONDULO_WERROR:-OFF}"

packages=(cmake make g++ pkg-config qt6-base-dev libgl-dev libcli11-dev nlohmann-json3-dev libflac-dev
          zlib1g-dev libdeflate-dev libdiscid-dev libebur128-dev
          libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation2 locales)
# sox for its stats pass, flac to make the benchmark's FLAC file and to decode it for the ratio,
# ffmpeg for its ebur128 filter, which check --loudness and --true-peak are measured against.
[ "${1:-}" = bench ] && packages+=(sox flac ffmpeg)
# clang with its runtime libraries (libFuzzer, the sanitizers), whatever version Debian ships.
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-dev)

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

# A locale whose decimal separator is a comma, so that the test of the point in number
# formatting runs instead of being skipped.
comma_locale() {
    locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' && return 0
    local sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Generating the locale de_DE.UTF-8"
    $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8$' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen
}

build() {
    local bench=OFF
    [ "${1:-}" = bench ] && bench=ON
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DONDULO_BUILD_BENCH=$bench -DONDULO_WERROR="$werror"
    cmake --build build -j"$(nproc)"
}

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer; any finding fails.
sanitize() {
    cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDULO_SANITIZE=ON -DONDULO_WERROR="$werror"
    cmake --build build-san -j"$(nproc)"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    QT_QPA_PLATFORM=offscreen ctest --test-dir build-san --output-on-failure -j"$(nproc)"
}

# Each fuzz target for $1 seconds, one after the other, one process each. New inputs go
# to build-fuzz/corpus/TARGET (the seeds in fuzz/corpus/TARGET are only read), findings
# to build-fuzz/findings/. fuzz/fuzz_TARGET.options holds a target's own libFuzzer flags
# (its -max_len, its dictionary) on lines that do not start with #.
fuzz() {
    local seconds="${1:-60}"
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
          -DONDULO_FUZZ=ON -DONDULO_BUILD_TESTS=OFF -DONDULO_WERROR="$werror"
    cmake --build build-fuzz -j"$(nproc)" --target fuzz
    mkdir -p build-fuzz/findings
    local summary=()
    local targets=(evaluator header levels clipping compare cuesheet arresponse check flac)
    [ $# -gt 1 ] && targets=("${@:2}")
    for target in "${targets[@]}"; do
        mkdir -p "build-fuzz/corpus/$target"
        local log="build-fuzz/fuzz_$target.log"
        local options=()
        [ -f "fuzz/fuzz_$target.options" ] && read -r -a options <<< "$(grep -v '^#' "fuzz/fuzz_$target.options")"
        echo "fuzz_$target: $seconds s"
        if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
             "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" \
                 -artifact_prefix="build-fuzz/findings/$target-" \
                 "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
            tail -n 60 "$log" >&2
            echo "fuzz_$target found a fault; the input is in build-fuzz/findings/" >&2
            return 1
        fi
        summary+=("fuzz_$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions in $seconds s without a finding")
    done
    printf '%s\n' "${summary[@]}"
}

case "${1:-}" in
    run)
        install_missing
        build
        exec build/ondulo
        ;;
    test)
        install_missing
        comma_locale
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
    sanitize)
        install_missing
        comma_locale
        sanitize
        ;;
    fuzz)
        install_missing
        fuzz "${2:-60}" "${@:3}"
        ;;
    *)
        echo "usage: $0 run|test|bench|build|screenshots|sanitize|fuzz [SECONDS]" >&2
        exit 2
        ;;
esac
