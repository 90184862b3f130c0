#!/usr/bin/env bash
# Fuzzes mexFunction through the stand-in host for a given time:
#   fuzz/run_fuzz.sh [SECONDS [WORKERS [MODULE]]]   (default 60 seconds, 1 worker, panelbrk)
# MODULE is panelbrk (seed corpus fuzz/corpus), panelbrk_path (fuzz/corpus_path),
# panelbrk_segments (fuzz/corpus_segments) or panelbrk_breaktest (fuzz/corpus_breaktest).
# Builds the libFuzzer target with clang (-fsanitize=fuzzer,address,undefined, every library
# instrumented) in build-fuzz/ (or $PANELBRK_FUZZ_BUILD_DIR) with PANELBRK_BUILD_JOBS compile
# jobs (default: every processor), then runs it from the module's seed corpus. Inputs it finds
# go to the build's corpus/, crashes to its artifacts/; the seed corpus in the repository is
# never written. Exits non-zero when a check failed, a sanitizer
# reported, or an input ran longer than 10 s.
set -euo pipefail

seconds="${1:-60}"
workers="${2:-1}"
module="${3:-panelbrk}"
case "$module" in
    panelbrk) seeds=corpus ;;
    panelbrk_path) seeds=corpus_path ;;
    panelbrk_segments) seeds=corpus_segments ;;
    panelbrk_breaktest) seeds=corpus_breaktest ;;
    *) echo "unknown module $module (panelbrk, panelbrk_path, panelbrk_segments or panelbrk_breaktest)" >&2; exit 2 ;;
esac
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
cmake --build "$build" --target "${module}_fuzzer" \
    --parallel "${PANELBRK_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}"

corpus="$build/corpus${module#panelbrk}"
artifacts="$build/artifacts${module#panelbrk}"
mkdir -p "$corpus" "$artifacts"
echo "==> Fuzzing for $seconds s with $workers worker(s)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
args=(-max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1
      -artifact_prefix="$artifacts/")
if [ "$workers" -gt 1 ]; then
    args+=(-fork="$workers")
fi
status=0
log="$build/fuzz${module#panelbrk}.log"
"$build/fuzz/${module}_fuzzer" "${args[@]}" "$corpus" "$root/fuzz/$seeds" >"$log" 2>&1 || status=$?
grep -E "INITED|DONE|ERROR|SUMMARY|Test unit written|stat::|panelbrk fuzz check" "$log" || true
echo "==> Fuzzer exit status $status; log in $log; corpus now $(ls "$corpus" | wc -l) inputs"
exit "$status"
