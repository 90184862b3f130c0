#!/usr/bin/env bash
# Memory checks of the modules inside GNU Octave:
#   1. valgrind memcheck of octave-cli running good and bad calls of panelbrk and panelbrk_path
#      and a few analyses and tests of the toolbox's panelbrk_breaks and panelbrk_test, which
#      also call panelbrk_segments and panelbrk_breaktest (tests/robustness/octave/
#      valgrind_calls.m, valgrind_path_calls.m, valgrind_toolbox_calls.m). Octave and its
#      libraries have reports of their own, so instead of suppressing those one by one, every
#      report (error or leak) is read and only those with a stack frame in the modules (the .mex
#      files or the gateway, estimator, pathsolver, segments and numerics sources) count: any
#      such report fails the run.
#   2. 10,000 calls of panelbrk, panelbrk_path and panelbrk_segments in a loop, alternating good
#      calls and calls that raise an error, with the growth of the process's resident memory
#      (VmRSS) after a warm-up reported; more than 8 MB (a leak of about a kilobyte a call) fails
#      the run.
# Builds the Octave modules with debug information in build-valgrind/ (or
# $PANELBRK_VALGRIND_BUILD_DIR) with PANELBRK_BUILD_JOBS compile jobs (default: every
# processor). Memcheck makes Octave slow: expect several minutes.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PANELBRK_VALGRIND_BUILD_DIR:-$root/build-valgrind}"
calls="${PANELBRK_RSS_CALLS:-10000}"
source "$root/scripts/install_dependencies.sh"

echo "==> Checking the tools: compiler, CMake, GNU Octave with mkoctfile, valgrind"
ensure_debian_packages g++ cmake make octave liboctave-dev valgrind

echo "==> Building the Octave module with debug information in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANELBRK_BUILD_TESTS=OFF \
    -DPANELBRK_BUILD_BENCHMARKS=OFF -DPANELBRK_BUILD_MATLAB=OFF >/dev/null
cmake --build "$build" --target panelbrk_octave panelbrk_path_octave panelbrk_segments_octave \
    panelbrk_breaktest_octave \
    --parallel "${PANELBRK_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}"
module_dir="$build/gateway/octave"
test -f "$module_dir/panelbrk.mex"
test -f "$module_dir/panelbrk_path.mex"
test -f "$module_dir/panelbrk_segments.mex"
test -f "$module_dir/panelbrk_breaktest.mex"

octave=(octave-cli --norc --no-history --quiet --no-window-system)
paths="addpath('$module_dir'); addpath('$root/tests/octave'); addpath('$root/tests/robustness/octave'); addpath('$root/toolbox');"

echo "==> valgrind memcheck of octave-cli running good and bad calls"
log="$build/valgrind.log"
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --keep-debuginfo=yes --num-callers=50 \
    --fullpath-after= --track-origins=yes --log-file="$log" \
    "${octave[@]}" --eval "$paths valgrind_calls(); valgrind_path_calls(); valgrind_toolbox_calls();"

# Reports are blank-line separated blocks; a frame is in the module when it names the mex file
# or one of the module's source directories.
module_frames="panelbrk(_path|_segments|_breaktest)?\\.mex|$root/(gateway|estimator|pathsolver|segments|numerics)/"
summary="$(sed -E 's/^==[0-9]+== ?//' "$log" | awk -v module="$module_frames" '
    BEGIN { RS = ""; reports = 0; ours = 0 }
    /(at|by) 0x/ {
        reports++
        if ($0 ~ module) { ours++; print "---- report with a module frame ----\n" $0 > "/dev/stderr" }
    }
    END { printf "%d %d\n", reports, ours }')"
read -r reports ours <<<"$summary"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost" "$log" | sed -E 's/^==[0-9]+== /    /'
echo "==> memcheck: $reports reports in all (Octave's own included), $ours with a frame in the module; log in $log"

status=0
for module in panelbrk panelbrk_path panelbrk_segments; do
    echo "==> Resident memory over $calls calls of $module"
    rss_line="$("${octave[@]}" --eval "$paths rss_loop($calls, '$module');" | tail -n 1)"
    echo "    $rss_line"
    growth="$(sed -E 's/.*growth (-?[0-9]+) kB.*/\1/' <<<"$rss_line")"
    if [ "$growth" -gt 8192 ]; then
        echo "FAIL: resident memory grew by $growth kB over $calls calls of $module" >&2
        status=1
    fi
done

if [ "$ours" -ne 0 ]; then
    echo "FAIL: memcheck reported $ours problem(s) in the module" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "==> No memcheck report in the modules; resident memory within bounds"
exit "$status"
