function make(outputDir)
%MAKE Build the panelbrk, panelbrk_path, panelbrk_segments and panelbrk_breaktest modules for the running MATLAB or
%   GNU Octave.
%
%   make          builds the modules in gateway/, beside their help texts (panelbrk.m,
%                 panelbrk_path.m, panelbrk_segments.m, panelbrk_breaktest.m), for use from the
%                 project tree (toolbox/ goes on the path too).
%   make(DIR)     builds a toolbox folder DIR: the modules with their help files, the toolbox
%                 functions (panelbrk_breaks, panelbrk_test, panelbrk_summary, panelbrk_plot,
%                 Contents.m and the private/ helpers), and the examples with their data in
%                 DIR/examples.
%
%   Then add that one folder to the path (addpath, or savepath to keep it); "help panelbrk",
%   "help panelbrk_path" and "help panelbrk_breaks" describe the calls.
%
%   MATLAB uses mex (a supported C++17 compiler must be set up: "mex -setup C++"); the modules
%   are panelbrk.<mexext>, panelbrk_path.<mexext>, panelbrk_segments.<mexext> and
%   panelbrk_breaktest.<mexext>. GNU Octave uses mkoctfile --mex; the modules are then .mex
%   files (Octave users may prefer the package:
%   scripts/build_octave_package.sh). Every source is compiled with the options that keep every
%   floating-point result bit-exact: no contraction into fused multiply-adds, no fast-math.

  root = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(outputDir)
    outputDir = fullfile(root, 'gateway');
  end
  if ~exist(outputDir, 'dir')
    mkdir(outputDir);
  end

  estimator = [cppFiles(fullfile(root, 'estimator')), cppFiles(fullfile(root, 'numerics'))];
  modules = {'panelbrk', 'panelbrk_gateway.cpp', estimator
             'panelbrk_path', 'panelbrk_path_gateway.cpp', ...
             [estimator, cppFiles(fullfile(root, 'pathsolver'))]
             'panelbrk_segments', 'panelbrk_segments_gateway.cpp', ...
             [cppFiles(fullfile(root, 'segments')), cppFiles(fullfile(root, 'numerics'))]
             'panelbrk_breaktest', 'panelbrk_breaktest_gateway.cpp', ...
             [cppFiles(fullfile(root, 'segments')), cppFiles(fullfile(root, 'numerics'))]};
  for i = 1:size(modules, 1)
    [name, gateway, sources] = modules{i, :};
    buildModule(root, outputDir, name, [{fullfile(root, 'gateway', gateway)}, sources]);
  end
  if ~strcmp(canonical(outputDir), canonical(fullfile(root, 'gateway')))
    copyToolbox(root, outputDir, modules(:, 1)');
  end
  fprintf('Use them with: addpath(''%s'')\n', outputDir);
end

% Puts the modules' help files, the toolbox functions and the examples into outputDir.
function copyToolbox(root, outputDir, moduleNames)
  for i = 1:numel(moduleNames)
    copyfile(fullfile(root, 'gateway', [moduleNames{i}, '.m']), outputDir);
  end
  copyMatching(fullfile(root, 'toolbox', '*.m'), outputDir);
  copyMatching(fullfile(root, 'toolbox', 'private', '*.m'), fullfile(outputDir, 'private'));
  copyMatching(fullfile(root, 'examples', '*.m'), fullfile(outputDir, 'examples'));
  copyMatching(fullfile(root, 'examples', 'data', '*'), fullfile(outputDir, 'examples', 'data'));
end

function copyMatching(pattern, folder)
  if ~exist(folder, 'dir')
    mkdir(folder);
  end
  listing = dir(pattern);
  listing = listing(~[listing.isdir]);
  for i = 1:numel(listing)
    copyfile(fullfile(fileparts(pattern), listing(i).name), folder);
  end
end

% Compiles one module from its sources into outputDir.
function buildModule(root, outputDir, name, sources)
  include = ['-I', root];
  if exist('OCTAVE_VERSION', 'builtin')
    module = fullfile(outputDir, [name, '.mex']);
    % mkoctfile takes its compiler options from CXXFLAGS in the environment.
    flags = strjoin([keptFlags(strtrim(mkoctfile('-p', 'CXXFLAGS'))), ...
                     {'-std=c++17', '-ffp-contract=off', '-fno-fast-math'}], ' ');
    previous = getenv('CXXFLAGS');
    restore = onCleanup(@() setenv('CXXFLAGS', previous));
    setenv('CXXFLAGS', flags);
    fprintf('Building %s with mkoctfile (CXXFLAGS=%s)\n', module, flags);
    [output, status] = mkoctfile('--mex', include, '-pthread', '-o', module, sources{:});
    if status ~= 0
      error('panelbrk:buildFailed', 'mkoctfile failed:\n%s', output);
    end
  else
    module = fullfile(outputDir, [name, '.', mexext]);
    if ispc
      % MSVC: precise mode does not contract a*b + c.
      flags = 'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise';
    else
      flags = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math';
    end
    fprintf('Building %s with mex\n', module);
    % libut holds utIsInterruptPending, the modules' check for Ctrl-C.
    mex('-largeArrayDims', include, flags, '-outdir', outputDir, '-output', name, sources{:}, ...
        '-lut');
  end
  fprintf('Built %s\n', module);
end

function files = cppFiles(folder)
  listing = dir(fullfile(folder, '*.cpp'));
  files = cellfun(@(name) fullfile(folder, name), {listing.name}, 'UniformOutput', false);
end

% Octave's compiler options less any that let the compiler change floating-point results.
function kept = keptFlags(flags)
  tokens = strsplit(flags, ' ');
  tokens = tokens(~cellfun(@isempty, tokens));
  changing = '^-(ffast-math|Ofast|ffp-contract=(fast|on)|funsafe-math-optimizations|fassociative-math|freciprocal-math|ffinite-math-only|fno-signed-zeros|fno-trapping-math|mfma)$';
  kept = tokens(cellfun(@isempty, regexp(tokens, changing, 'once')));
end

function path = canonical(path)
  here = pwd();
  back = onCleanup(@() cd(here));
  cd(path);
  path = pwd();
end
