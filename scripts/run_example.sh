#!/usr/bin/env bash
# Builds the panelbrk module for GNU Octave and runs the example: a simulated panel with known
# breaks, whose estimated break periods and regime coefficients are printed.
#
# Installs GNU Octave and its development files from Debian's packages first if they are missing
# (needs root then). The module is built by make.m into build/octave-module/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/install_dependencies.sh"

echo "==> Checking the tools: a C++ compiler and GNU Octave with mkoctfile"
ensure_debian_packages g++ octave liboctave-dev

module_dir="$root/build/octave-module"
echo "==> Building the module with make.m into $module_dir"
cd "$root"
octave-cli --norc --no-history --quiet --eval "make('$module_dir')"

echo "==> Running examples/estimate_known_breaks.m"
octave-cli --norc --no-history --quiet \
    --eval "addpath('$module_dir'); addpath('$root/examples'); estimate_known_breaks;"
