#!/usr/bin/env bash
# Builds everything and runs every test: the C++ unit tests of the estimator and the gateway,
# and the Octave-hosted tests that call the built module from octave-cli; then builds the library
# and the gateway with warnings as errors, builds and runs the unit tests in plain C++
# (PANELBRK_PORTABLE), runs the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes each module's gateway through the stand-in host (a minute
# for panelbrk, 30 s for each of the others).
#
# Installs what is missing from Debian's packages first (needs root then): compiler, CMake,
# GoogleTest, GNU Octave and its development files, clang for the sanitizers and the fuzzer.
# Configures CMake in build/, builds, and runs ctest --output-on-failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/install_dependencies.sh"

echo "==> Checking the tools: compiler, CMake, GoogleTest, GNU Octave with mkoctfile and its parallel package, LaTeX with booktabs"
ensure_debian_packages g++ cmake make libgtest-dev octave liboctave-dev octave-parallel gnuplot-nox fonts-freefont-otf \
    texlive-latex-base texlive-latex-recommended

jobs="$(nproc 2>/dev/null || echo 2)"
echo "==> Configuring CMake in $root/build"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release

echo "==> Building with $jobs jobs"
cmake --build "$root/build" --parallel "$jobs"

echo "==> Running the tests"
cd "$root/build"
ctest --output-on-failure --parallel "$jobs"

echo "==> Building the library and the gateway with warnings as errors in $root/build-werror"
cmake -S "$root" -B "$root/build-werror" -DCMAKE_BUILD_TYPE=Release -DPANELBRK_WARNINGS_AS_ERRORS=ON \
    -DPANELBRK_BUILD_TESTS=OFF -DPANELBRK_BUILD_BENCHMARKS=OFF -DPANELBRK_BUILD_OCTAVE=OFF \
    -DPANELBRK_BUILD_MATLAB=OFF >/dev/null
cmake --build "$root/build-werror" --target panelbrk_estimator panelbrk_gateway_standin \
    panelbrk_path_gateway_standin panelbrk_segments_gateway_standin \
    panelbrk_breaktest_gateway_standin --parallel "$jobs"

echo "==> Building and running the C++ unit tests in plain C++ (PANELBRK_PORTABLE) in $root/build-portable"
# No vector extensions, no x86 kernels: what MSVC or an ARM compiler builds. The unit tests only.
cmake -S "$root" -B "$root/build-portable" -DCMAKE_BUILD_TYPE=Release -DPANELBRK_PORTABLE=ON \
    -DPANELBRK_WARNINGS_AS_ERRORS=ON -DPANELBRK_BUILD_BENCHMARKS=OFF -DPANELBRK_BUILD_OCTAVE=OFF \
    -DPANELBRK_BUILD_MATLAB=OFF >/dev/null
portable_tests=(estimator/panelbrk_tests estimator/panelbrk_allocation_tests
                pathsolver/panelbrk_pathsolver_tests segments/panelbrk_segments_tests
                numerics/panelbrk_call_limits_tests numerics/panelbrk_thread_budget_tests)
cmake --build "$root/build-portable" --parallel "$jobs" --target "${portable_tests[@]##*/}"
for test in "${portable_tests[@]}"; do
    "$root/build-portable/tests/$test" --gtest_brief=1
done

echo "==> Running the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer"
bash "$root/scripts/run_sanitizers.sh"

echo "==> Fuzzing every module's mexFunction through the stand-in host: 60 s, then 30 s each"
bash "$root/fuzz/run_fuzz.sh" 60
bash "$root/fuzz/run_fuzz.sh" 30 1 panelbrk_path
bash "$root/fuzz/run_fuzz.sh" 30 1 panelbrk_segments
bash "$root/fuzz/run_fuzz.sh" 30 1 panelbrk_breaktest
