#!/usr/bin/env bash
# Builds the panelbrk modules for GNU Octave and runs the examples: a simulated panel with known
# breaks, whose estimated break periods and regime coefficients are printed, then the Produc
# panel, whose summary is printed and whose plots are written to build/example-figures/.
#
# Installs GNU Octave and its development files, and gnuplot for the plots, from Debian's
# packages first if they are missing (needs root then). The modules are built by make.m into
# build/octave-module/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/install_dependencies.sh"

echo "==> Checking the tools: a C++ compiler and GNU Octave with mkoctfile"
ensure_debian_packages g++ octave liboctave-dev
# Octave writes the plots (PNG, PDF, SVG, EPS) without a display or Ghostscript through
# gnuplot's cairo terminals.
ensure_debian_packages gnuplot-nox fonts-freefont-otf

module_dir="$root/build/octave-module"
echo "==> Building the module with make.m into $module_dir"
cd "$root"
octave-cli --norc --no-history --quiet --eval "make('$module_dir')"

echo "==> Running examples/estimate_known_breaks.m"
octave-cli --norc --no-history --quiet \
    --eval "addpath('$module_dir'); addpath('$root/toolbox'); addpath('$root/examples'); estimate_known_breaks;"

figure_dir="$root/build/example-figures"
mkdir -p "$figure_dir"
echo "==> Running examples/produc_breaks.m (plots in $figure_dir)"
octave-cli --norc --no-history --quiet \
    --eval "addpath('$module_dir'); addpath('$root/toolbox'); addpath('$root/examples'); produc_breaks('$figure_dir');"
