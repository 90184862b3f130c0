#!/bin/sh
# Regenerates toolbox/private/bai_perron_critical_values.m, the asymptotic critical values of the
# sup-F tests, from bench/bai_perron_critical_values.cpp (10,000 replications, grid of 2,000 steps:
# about 4 minutes on 8 threads). Checked against the published values by
# tests/octave/test_critical_values.m.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
${CXX:-c++} -O2 -std=c++17 -ffp-contract=off -pthread "$root/bench/bai_perron_critical_values.cpp" \
  -o "$build/simulate"
"$build/simulate" "$@" > "$root/toolbox/private/bai_perron_critical_values.m"
