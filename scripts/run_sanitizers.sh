#!/usr/bin/env bash
# Builds the whole unit-test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (-fsanitize=address,undefined -fno-sanitize-recover=all) and runs it with ctest, the fuzz
# corpus replay included. The Octave-hosted tests are left out: Octave itself is not
# instrumented. Uses clang when present, else gcc ($PANELBRK_SANITIZER_CXX picks one); the build
# goes to build-sanitizers/ (or $PANELBRK_SANITIZER_BUILD_DIR). Any sanitizer report fails its
# test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PANELBRK_SANITIZER_BUILD_DIR:-$root/build-sanitizers}"
source "$root/scripts/install_dependencies.sh"

echo "==> Checking the tools: compiler, CMake, GoogleTest"
ensure_debian_packages cmake make libgtest-dev
if [ -n "${PANELBRK_SANITIZER_CXX:-}" ]; then
    compiler="$PANELBRK_SANITIZER_CXX"
elif command -v clang++ >/dev/null 2>&1; then
    compiler=clang++
else
    ensure_debian_packages g++
    compiler=g++
fi

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
jobs="$(nproc 2>/dev/null || echo 2)"
echo "==> Configuring a $compiler build with $flags in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DPANELBRK_BUILD_OCTAVE=OFF -DPANELBRK_BUILD_MATLAB=OFF -DPANELBRK_BUILD_BENCHMARKS=OFF \
    -DPANELBRK_BUILD_FUZZER=OFF >/dev/null

echo "==> Building with $jobs jobs"
cmake --build "$build" --parallel "$jobs"

echo "==> Running the unit tests under the sanitizers"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure --parallel "$jobs" --exclude-regex '^octave\.'
