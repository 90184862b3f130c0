#!/usr/bin/env bash
# Builds the Octave package panelbrk-<version>.tar.gz from this tree, for
#   pkg install panelbrk-<version>.tar.gz; pkg load panelbrk
# The package holds the C++ sources with make.m, which pkg install runs (mkoctfile and the
# compiler it uses are all it needs), the help files and toolbox functions, and the examples
# with their data. The version is the one in the top-level CMakeLists.txt.
#
# Usage: scripts/build_octave_package.sh [--allow-dirty] [--output DIR]
#   --output DIR   where to write the tarball (default: the current directory)
#   --allow-dirty  package the files as they are, even if they differ from the last commit
#
# Without --allow-dirty it refuses when a file that goes into the package is modified, deleted or
# untracked, so that a tarball always matches a commit.
set -euo pipefail

program="$(basename "$0")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

fail() {
    echo "$program: error: $*" >&2
    exit 1
}

usage() {
    echo "usage: $program [--allow-dirty] [--output DIR]" >&2
    exit 2
}

allow_dirty=0
output_dir="$PWD"
while [ $# -gt 0 ]; do
    case "$1" in
        --allow-dirty) allow_dirty=1 ;;
        --output)
            [ $# -ge 2 ] || { echo "$program: error: --output needs a directory" >&2; usage; }
            output_dir="$2"
            shift ;;
        -h|--help)
            sed -n '2,14s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
            exit 0 ;;
        *) echo "$program: error: unknown argument '$1'" >&2; usage ;;
    esac
    shift
done

for tool in tar gzip sed; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "'$tool' is not installed, and the package cannot be built without it (Debian: apt-get install $tool)"
done

mkdir -p "$output_dir" || fail "cannot create the output directory $output_dir"
output_dir="$(cd "$output_dir" && pwd)"

# What goes into the package, relative to the root.
cd "$root"
shopt -s nullglob
module_sources=(gateway/*.cpp gateway/*.h estimator/* numerics/* pathsolver/*.cpp pathsolver/*.h
                segments/*.cpp segments/*.h)
help_files=(gateway/panelbrk.m gateway/panelbrk_path.m gateway/panelbrk_segments.m)
toolbox_files=(toolbox/*.m)
toolbox_private=(toolbox/private/*.m)
example_files=(examples/*.m)
example_data=(examples/data/*)
packaging_files=(packaging/octave/*)
shopt -u nullglob
shipped=("${module_sources[@]}" "${help_files[@]}" "${toolbox_files[@]}" "${toolbox_private[@]}"
         "${example_files[@]}" "${example_data[@]}" "${packaging_files[@]}" CMakeLists.txt make.m)

if [ "$allow_dirty" -eq 0 ]; then
    command -v git >/dev/null 2>&1 ||
        fail "'git' is not installed, so it cannot check that the packaged files match a commit; install git (Debian: apt-get install git) or pass --allow-dirty"
    [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$root" && pwd -P)" ] ||
        fail "$root is not a git checkout, so it cannot check that the packaged files match a commit; build from a checkout or pass --allow-dirty"
    # The shipped files, and the folders and patterns they come from (for deleted files).
    changed="$(git -C "$root" status --porcelain --untracked-files=all -- "${shipped[@]}" \
               ':(glob)gateway/*.cpp' ':(glob)gateway/*.h' ':(glob)gateway/*.m' ':(glob)examples/*.m' \
               estimator numerics pathsolver segments toolbox examples/data packaging/octave)"
    if [ -n "$changed" ]; then
        fail "files that go into the package differ from the last commit (M modified, ?? untracked):
$changed
Commit or stash them, or pass --allow-dirty to package the files as they are."
    fi
fi

version="$(sed -n 's/^project(panelbrk VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || fail "no 'project(panelbrk VERSION x.y.z ...)' line in $root/CMakeLists.txt to take the version from"

# The date and file times of the last commit, so that the same commit gives the same tarball.
if command -v git >/dev/null 2>&1 && git rev-parse --verify -q HEAD >/dev/null 2>&1; then
    stamp="$(git log -1 --format=%ct)"
else
    stamp="$(date +%s)"
fi
date="$(date -u -d "@$stamp" +%Y-%m-%d)"

tarball="$output_dir/panelbrk-$version.tar.gz"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
package="$staging/panelbrk-$version"

mkdir -p "$package/src" "$package/inst/private" "$package/inst/examples/data"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" packaging/octave/DESCRIPTION.in > "$package/DESCRIPTION"
cp packaging/octave/INDEX packaging/octave/COPYING packaging/octave/pre_install.m \
   packaging/octave/post_install.m "$package/"
# The build tree that pre_install.m compiles with make.m.
for file in "${module_sources[@]}"; do
    mkdir -p "$package/src/$(dirname "$file")"
    cp "$file" "$package/src/$file"
done
cp make.m packaging/octave/FILES "$package/src/"
cp "${help_files[@]}" "$package/src/gateway/"
cp "${help_files[@]}" "${toolbox_files[@]}" "$package/inst/"
cp "${toolbox_private[@]}" "$package/inst/private/"
cp "${example_files[@]}" "$package/inst/examples/"
cp "${example_data[@]}" "$package/inst/examples/data/"

tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$staging" \
    -cf - "panelbrk-$version" | gzip -n > "$tarball.partial"
mv "$tarball.partial" "$tarball"
echo "Built $tarball"
echo "Install and load it in Octave with: pkg install $tarball; pkg load panelbrk"
