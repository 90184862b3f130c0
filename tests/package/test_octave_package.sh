#!/usr/bin/env bash
# The Octave package as a user gets it: built by scripts/build_octave_package.sh, installed by
# pkg install into a fresh package prefix with neither make, CMake nor git on PATH, loaded by pkg load,
# and run from the installed copy: every function has its help, the installed panelbrk gives
# the C++ API's bits, and the installed Produc example dates its breaks and writes its plots.
#
# Usage: test_octave_package.sh WORK_DIR REFERENCE_PROGRAM
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$1"
reference="$2"
source "$here/path_without.sh"

rm -rf "$work"
mkdir -p "$work/home"
# The working tree as it is: a developer's uncommitted change is tested too.
bash "$root/scripts/build_octave_package.sh" --allow-dirty --output "$work"
tarball="$(ls "$work"/panelbrk-*.tar.gz)"

bare_path="$(path_without "$work/bin" cmake ctest git make)"
cd "$work/home"
# A fresh Octave: no startup files, HOME and both package lists in the work folder.
HOME="$work/home" PATH="$bare_path" PANELBRK_REFERENCE="$reference" \
octave-cli --norc --no-history --quiet --no-window-system --eval "
  pkg('local_list', '$work/local_packages');
  pkg('global_list', '$work/global_packages');
  pkg('prefix', '$work/prefix', '$work/archprefix');
  pkg('install', '-local', '$tarball');
  pkg('load', 'panelbrk');
  addpath('$root/tests/octave');   % the test helpers only: random_panel, estimate_with_cpp_api
  installed = {'$work/prefix/', '$work/archprefix/'};
  for name = {'panelbrk', 'panelbrk_path', 'panelbrk_segments', 'panelbrk_breaks', 'panelbrk_summary', 'panelbrk_plot'}
    where = which(name{1});
    assert(any(strncmp(where, installed, cellfun(@numel, installed))), ...
           '%s comes from %s, not from the installed package', name{1}, where);
    text = help(name{1});
    assert(strncmp(strtrim(text), upper(name{1}), numel(name{1})), ...
           'help %s does not give its help text: %s', name{1}, text);
  end

  p = random_panel(6, 8, 2, 21);
  theta = panelbrk(p.y, p.X, p.W, p.lambda, p.Theta0, p.w, p.tol, p.maxSweeps);
  expected = estimate_with_cpp_api(p);
  assert(isequal(typecast(theta(:), 'uint64'), typecast(expected(:), 'uint64')), ...
         'the installed panelbrk does not give the C++ API''s bits');
  sweeps = panelbrk_path(p.y, p.X, p.W, p.lambda, p.w, 'Method', 'sweeps', 'Theta0', p.Theta0, ...
                         'Tol', p.tol, 'MaxSweeps', p.maxSweeps);
  assert(isequal(typecast(sweeps(:), 'uint64'), typecast(expected(:), 'uint64')));

  examples = fullfile(fileparts(which('panelbrk_breaks')), 'examples');
  addpath(examples);
  figures = '$work/figures';
  mkdir(figures);
  fit = produc_breaks(figures);
  years = str2double(fit.breakLabels);
  assert(~isempty(years) && all(years > 1970 & years <= 1986), 'break years %s', mat2str(years));
  assert(numel(dir(fullfile(figures, 'produc_*.png'))) == 4, 'the example must write four plots');
  printf('The installed package %s works\n', '$tarball');
"
