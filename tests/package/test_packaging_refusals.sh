#!/usr/bin/env bash
# scripts/build_octave_package.sh on a clone of this repository: it packages a clean checkout
# (the same tarball twice, named by the CMake project version), and refuses, with a message that
# says what to do, whatever would give a tarball that matches no commit or that it cannot build:
# a modified, untracked or deleted packaged file, a tree that is no git checkout, a missing tool,
# an unknown argument. A change outside the package does not stop it; --allow-dirty packages the
# files as they are.
#
# Usage: test_packaging_refusals.sh WORK_DIR
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$1"
source "$here/path_without.sh"

rm -rf "$work"
mkdir -p "$work"
clone="$work/clone"
git clone --quiet "$root" "$clone"
# The packaging command and its files as they are in this tree, committed in the clone.
cp "$root/scripts/build_octave_package.sh" "$clone/scripts/"
mkdir -p "$clone/packaging/octave"
cp "$root"/packaging/octave/* "$clone/packaging/octave/"
commit() {
    git -C "$clone" add -A
    git -C "$clone" -c user.name=test -c user.email=test@localhost commit --quiet --allow-empty -m "$1"
}
commit "packaging command under test"
version="$(sed -n 's/^project(panelbrk VERSION \([0-9.]*\).*/\1/p' "$clone/CMakeLists.txt")"
no_git="$(path_without "$work/no-git" git)"
no_tar="$(path_without "$work/no-tar" tar)"
cp -r "$clone" "$work/exported"
rm -rf "$work/exported/.git"

failures=0
# check NAME STATUS TEXT SETUP COMMAND...: SETUP runs in the clone, then COMMAND; it must exit
# with STATUS and print TEXT (a fixed string). The clone is reset afterwards.
check() {
    local name="$1" want_status="$2" want_text="$3" setup="$4"
    shift 4
    local output status=0
    (cd "$clone" && eval "$setup")
    output="$("$@" 2>&1)" || status=$?
    if [ "$status" -ne "$want_status" ] || ! grep -qF -- "$want_text" <<<"$output"; then
        echo "FAIL $name: exit $status (want $want_status), output:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
    git -C "$clone" reset --quiet --hard
    git -C "$clone" clean --quiet -fd
}

script="$clone/scripts/build_octave_package.sh"
out="$work/out"
tarball="$out/panelbrk-$version.tar.gz"

check "clean checkout" 0 "Built $tarball" ":" bash "$script" --output "$out"
first="$(sha256sum < "$tarball")"
check "clean checkout, again" 0 "Built $tarball" ":" bash "$script" --output "$out"
[ "$first" = "$(sha256sum < "$tarball")" ] || { echo "FAIL the same commit gave another tarball"; failures=$((failures + 1)); }
check "modified toolbox file" 1 " M toolbox/panelbrk_breaks.m" \
      "echo '% local change' >> toolbox/panelbrk_breaks.m" bash "$script" --output "$out"
check "untracked source" 1 "?? estimator/new_kernel.cpp" \
      "touch estimator/new_kernel.cpp" bash "$script" --output "$out"
check "deleted data file" 1 " D examples/data/grunfeld.csv" \
      "rm examples/data/grunfeld.csv" bash "$script" --output "$out"
check "dirty tree: what to do" 1 "pass --allow-dirty" \
      "echo '% local change' >> gateway/panelbrk.m" bash "$script" --output "$out"
check "change outside the package" 0 "Built" \
      "echo local change >> README.md" bash "$script" --output "$out"
check "modified file, --allow-dirty" 0 "Built" \
      "echo '% local change' >> toolbox/panelbrk_plot.m" bash "$script" --allow-dirty --output "$out"
if ! tar -xzOf "$tarball" "panelbrk-$version/inst/panelbrk_plot.m" | grep -q "local change"; then
    echo "FAIL --allow-dirty did not package the modified file"
    failures=$((failures + 1))
fi
check "version from CMakeLists.txt" 0 "Built $out/panelbrk-9.8.7.tar.gz" \
      "sed -i 's/^project(panelbrk VERSION [0-9.]*/project(panelbrk VERSION 9.8.7/' CMakeLists.txt && commit 'version 9.8.7'" \
      bash "$script" --output "$out"
if ! tar -xzOf "$out/panelbrk-9.8.7.tar.gz" panelbrk-9.8.7/DESCRIPTION | grep -qx "Version: 9.8.7"; then
    echo "FAIL the DESCRIPTION does not carry the project version"
    failures=$((failures + 1))
fi
git -C "$clone" reset --quiet --hard HEAD~1
check "no git checkout" 1 "is not a git checkout" ":" bash "$work/exported/scripts/build_octave_package.sh" --output "$out"
check "no git checkout, --allow-dirty" 0 "Built" ":" \
      bash "$work/exported/scripts/build_octave_package.sh" --allow-dirty --output "$out"
check "git missing" 1 "'git' is not installed" ":" env PATH="$no_git" bash "$script" --output "$out"
check "tar missing" 1 "'tar' is not installed" ":" env PATH="$no_tar" bash "$script" --output "$out"
check "unknown argument" 2 "unknown argument '--frobnicate'" ":" bash "$script" --frobnicate

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
