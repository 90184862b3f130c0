function make(outputDir)
%MAKE Build the panelbrk module for the running MATLAB or GNU Octave.
%
%   make          builds the module in gateway/, beside panelbrk.m (its help text).
%   make(DIR)     builds it in DIR and copies panelbrk.m there.
%
%   Then add that folder to the path and call panelbrk; "help panelbrk" describes the call.
%
%   MATLAB uses mex (a supported C++17 compiler must be set up: "mex -setup C++"); the module is
%   panelbrk.<mexext>. GNU Octave uses mkoctfile --mex; the module is panelbrk.mex. Both compile
%   the gateway and the estimator sources with the options that keep every floating-point
%   result bit-exact: no contraction into fused multiply-adds, no fast-math.

  root = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(outputDir)
    outputDir = fullfile(root, 'gateway');
  end
  if ~exist(outputDir, 'dir')
    mkdir(outputDir);
  end

  sources = [{fullfile(root, 'gateway', 'panelbrk_gateway.cpp')}, ...
             cppFiles(fullfile(root, 'estimator')), cppFiles(fullfile(root, 'numerics'))];
  include = ['-I', root];

  if exist('OCTAVE_VERSION', 'builtin')
    module = fullfile(outputDir, 'panelbrk.mex');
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
    module = fullfile(outputDir, ['panelbrk.', mexext]);
    if ispc
      % MSVC: precise mode does not contract a*b + c.
      flags = 'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise';
    else
      flags = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math';
    end
    fprintf('Building %s with mex\n', module);
    mex('-largeArrayDims', include, flags, '-outdir', outputDir, '-output', 'panelbrk', ...
        sources{:});
  end

  helpFile = fullfile(root, 'gateway', 'panelbrk.m');
  if ~strcmp(canonical(outputDir), canonical(fullfile(root, 'gateway')))
    copyfile(helpFile, fullfile(outputDir, 'panelbrk.m'));
  end
  fprintf('Built %s\nUse it with: addpath(''%s'')\n', module, outputDir);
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
