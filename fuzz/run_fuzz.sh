#!/usr/bin/env bash
# Fuzzes mexFunction through the stand-in host for a given time:
#   fuzz/run_fuzz.sh [SECONDS [WORKERS]]     (default 60 seconds, 1 worker)
# Builds the libFuzzer target with clang (-fsanitize=fuzzer,address,undefined, every library
# instrumented) in build-fuzz/ (or $PANELBRK_FUZZ_BUILD_DIR), then runs it from the seed corpus
# fuzz/corpus. Inputs it finds go to the build's corpus/, crashes to its artifacts/; the seed
# corpus in the repository is never written. Exits non-zero when a check failed, a sanitizer
# reported, or an input ran longer than 10 s.
set -euo pipefail

seconds="${1:-60}"
workers="${2:-1}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PANELBRK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
source "$root/scripts/install_dependencies.sh"

echo "==> Checking the tools: clang with libFuzzer, CMake"
ensure_debian_packages clang libclang-rt-14-dev cmake make

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
echo "==> Configuring the fuzz build in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$sanitize -fno-omit-frame-pointer" \
    -DPANELBRK_BUILD_FUZZER=ON -DPANELBRK_BUILD_TESTS=OFF -DPANELBRK_BUILD_OCTAVE=OFF \
    -DPANELBRK_BUILD_MATLAB=OFF -DPANELBRK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target panelbrk_fuzzer --parallel "$(nproc 2>/dev/null || echo 2)"

mkdir -p "$build/corpus" "$build/artifacts"
echo "==> Fuzzing for $seconds s with $workers worker(s)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
args=(-max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1
      -artifact_prefix="$build/artifacts/")
if [ "$workers" -gt 1 ]; then
    args+=(-fork="$workers")
fi
status=0
"$build/fuzz/panelbrk_fuzzer" "${args[@]}" "$build/corpus" "$root/fuzz/corpus" \
    >"$build/fuzz.log" 2>&1 || status=$?
grep -E "INITED|DONE|ERROR|SUMMARY|Test unit written|stat::|panelbrk fuzz check" "$build/fuzz.log" || true
echo "==> Fuzzer exit status $status; log in $build/fuzz.log; corpus now $(ls "$build/corpus" | wc -l) inputs"
exit "$status"
