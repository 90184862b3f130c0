#!/usr/bin/env bash
# Builds the benchmarks (Release, no tests, no host modules) and runs the standard set: the
# whole-call comparison with the reference, the tables' throughput, the scaling table, the
# certified path solver against the sweeps and the micro-benchmarks. Writes a markdown report to stdout and to $RESULTS.
#
#   bench/run_benchmarks.sh [--no-micro]
#
# Environment: BUILD_DIR (default build-bench), RESULTS (default
# build/benchmark-results.md), JOBS (parallel build jobs), REFERENCE_REPEATS (calls of the reference
# form per panel, default 1). Needs a C++17 compiler and CMake; Google Benchmark for the
# micro-benchmarks (skipped when it is missing). Exit status 1 when any result differs from
# the reference's.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
RESULTS=${RESULTS:-$ROOT/build/benchmark-results.md}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 4)}
REFERENCE_REPEATS=${REFERENCE_REPEATS:-1}
MICRO=1
for arg in "$@"; do
  case $arg in
    --no-micro) MICRO=0 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "run_benchmarks.sh: unknown argument $arg" >&2; exit 1 ;;
  esac
done

note() { echo "== $*" >&2; }

note "configuring $BUILD_DIR"
mkdir -p "$BUILD_DIR" "$(dirname "$RESULTS")"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
  -DPANELBRK_BUILD_TESTS=OFF -DPANELBRK_BUILD_BENCHMARKS=ON \
  -DPANELBRK_BUILD_OCTAVE=OFF -DPANELBRK_BUILD_MATLAB=OFF >"$BUILD_DIR/configure.log" 2>&1 ||
  { cat "$BUILD_DIR/configure.log" >&2; exit 1; }

targets=(panelbrk_wholecall panelbrk_path_benchmark)
if [ "$MICRO" = 1 ]; then
  # Captured first: grep -q would close the pipe early and fail the pipeline under pipefail.
  known=$(cmake --build "$BUILD_DIR" --target help 2>/dev/null || true)
  if grep -q panelbrk_microbench <<<"$known"; then
    targets+=(panelbrk_microbench)
  else
    note "Google Benchmark not found; micro-benchmarks skipped"
    MICRO=0
  fi
fi
note "building ${targets[*]}"
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}" >"$BUILD_DIR/build.log" 2>&1 ||
  { tail -50 "$BUILD_DIR/build.log" >&2; exit 1; }

WHOLECALL=$BUILD_DIR/bench/panelbrk_wholecall
MICROBENCH=$BUILD_DIR/bench/panelbrk_microbench
LOGS=$BUILD_DIR/bench-logs
mkdir -p "$LOGS"

mismatch=0
rows=()
splits=()
for panel in tables sweeps both; do
  note "whole call: $panel (the reference may take a while)"
  status=0
  "$WHOLECALL" --panel "$panel" --reference-repeats "$REFERENCE_REPEATS" --markdown-row \
    >"$LOGS/$panel.txt" 2>&1 || status=$?
  sed -e '/^MARKDOWN /d' -e '/^SPLIT /d' "$LOGS/$panel.txt" >&2
  if [ "$status" -ne 0 ]; then
    mismatch=1
    note "panel $panel: exit status $status"
  fi
  row=$(sed -n 's/^MARKDOWN //p' "$LOGS/$panel.txt")
  split=$(sed -n 's/^SPLIT //p' "$LOGS/$panel.txt")
  rows+=("${row:-| $panel | failed (exit status $status) | | | | | | | | | |}")
  splits+=("${split:-| $panel | failed | | | | |}")
done

note "tables throughput"
"$WHOLECALL" --gflops >"$LOGS/gflops.md" 2>&1
note "scaling"
"$WHOLECALL" --scaling >"$LOGS/scaling.md" 2>&1
note "certified path solver against the sweeps (the sweeps take about a minute)"
"$BUILD_DIR/bench/panelbrk_path_benchmark" --markdown --produc "$ROOT/examples/data/produc.csv" \
  >"$LOGS/path.md" 2>&1 || { mismatch=1; note "path benchmark: a certified point did not converge"; }
if [ "$MICRO" = 1 ]; then
  note "micro-benchmarks"
  "$MICROBENCH" --benchmark_min_time=0.1 >"$LOGS/micro.txt" 2>&1 || echo "(micro-benchmarks failed)" >>"$LOGS/micro.txt"
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt" | head -1)
compilerVersion=$("${compiler:-c++}" --version 2>/dev/null | head -1 || true)
commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ "$commit" != unknown ] && [ -n "$(git -C "$ROOT" status --porcelain -- estimator numerics pathsolver bench 2>/dev/null)" ]; then
  commit="$commit (with local changes)"
fi

report() {
  echo "# panelbrk benchmark results"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'); commit $commit; ${cpu:-unknown CPU}, $(nproc 2>/dev/null || echo '?') hardware threads; ${compilerVersion:-unknown compiler}; Release, -ffp-contract=off."
  echo
  echo "## Whole call, fast against the reference"
  echo
  echo "| panel | what dominates | fast | reference | speed-up | target | bits identical | sweeps | non-zero rows | peak heap fast / reference | peak RSS fast / reference |"
  echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
  printf '%s\n' "${rows[@]}"
  echo
  echo "All panels: adaptive weights, tol = 1e-8, maxSweeps = 10000, zero starting values, three planted"
  echo "breaks of size 1, noise sd 1. Fast: median of repeated calls; reference: $REFERENCE_REPEATS call(s)."
  echo "Bits identical: every entry of the result equal bit for bit (NaNs equal) and the same sweep"
  echo "count. Peak heap: the most bytes of working memory a form held at once during the call"
  echo "(inputs and output excluded; thread stacks not counted). Peak RSS: the process's resident"
  echo "high-water mark during the form's call, inputs included."
  echo
  echo "## Where the time goes"
  echo
  echo "| panel | fast tables | fast sweeps | reference tables | reference sweeps | fast time per sweep |"
  echo "| --- | --- | --- | --- | --- | --- |"
  printf '%s\n' "${splits[@]}"
  echo
  echo "Reference tables are timed in a separate call; reference sweeps are the rest of the reference call."
  echo
  echo "## Tables throughput"
  echo
  echo "Flops the tables cannot avoid: 2·M²·K·T for X_t'W, 2·M·K²·T for the full K×K Gram (W need"
  echo "not be symmetric) and 2·M·K·T for the cross moment; a banded W is counted as dense. Best of"
  echo "repeated calls."
  echo
  cat "$LOGS/gflops.md"
  echo
  echo "## Scaling"
  echo
  cat "$LOGS/scaling.md"
  echo
  echo "## Certified path solver against the sweeps"
  echo
  echo "One lambda (the largest on a fine grid that keeps the breaks shown) and a 20-lambda path from"
  echo "lambdaMax down to lambdaMax/1000, each including the tables; sweeps with tol = 1e-8 and"
  echo "maxSweeps = 1e5, one cold call per lambda. KKT: the relative KKT residual, for the sweeps"
  echo "evaluated on their result. Distance: ||Theta_sweeps - Theta_certified|| over tol."
  echo
  cat "$LOGS/path.md"
  if [ "$MICRO" = 1 ]; then
    echo
    echo "## Micro-benchmarks"
    echo
    echo '```'
    grep -v -e '^\*\*\*WARNING' "$LOGS/micro.txt" || true
    echo '```'
  fi
  echo
  echo "## Details"
  for panel in tables sweeps both; do
    echo
    echo '```'
    sed -e '/^MARKDOWN /d' -e '/^SPLIT /d' "$LOGS/$panel.txt"
    echo '```'
  done
}

report | tee "$RESULTS"
note "written to $RESULTS"
exit "$mismatch"
