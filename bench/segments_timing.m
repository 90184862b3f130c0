function results = segments_timing(varargin)
%SEGMENTS_TIMING Times the exact segment engine and panelbrk_breaks end to end, against the
%   toolbox of a reference tree measured in the same run.
%
%   results = segments_timing('Reference', '/path/to/other/tree', 'Repeats', 5)
%
%   Cases: the dynamic programme alone (panelbrk_segments with maxBreaks 5, M = 50, T = 1000,
%   K = 5); panelbrk_breaks with the defaults on Produc (48 states, 1970-1986, K = 5), on a
%   panel of M = 50 units and T = 1000 periods and on one of M = 100, T = 2000 (K = 3: an
%   intercept and two N(0,1) regressors, breaks at T/4, T/2 and 3T/4 of 0.5 in every
%   coefficient, N(0,1) errors). Each time is the median of Repeats calls (after one warm-up
%   call); the reference tree's toolbox (its toolbox/ with its build/gateway/octave modules) is
%   timed on the same data with one call, skipped when 'Reference' is empty or absent, and
%   for cases slower than 'ReferenceLimit' seconds (default 60) after the first.
%
%   Run from the project root with this tree's modules and toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     segments_timing('Reference', '/work/main');

  opts = struct('Reference', '', 'Repeats', 5, 'ReferenceLimit', 60);
  opts = with_options(opts, varargin);
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  ownToolbox = fileparts(which('panelbrk_breaks'));
  ownModules = fileparts(which('panelbrk_path'));
  % The path entries as the caller wrote them (perhaps relative), to take them off and back.
  entries = strsplit(path(), pathsep());
  ownEntries = entries(cellfun(@(e) any(strcmp(absolute(e), {ownToolbox, ownModules})), entries));

  cases = struct('label', {}, 'goal', {}, 'run', {});
  [y, X] = planted_panel(50, 1000, 5, 1);
  cases(end + 1) = struct('label', 'DP, maxBreaks 5, M 50, T 1000, K 5', 'goal', 0.050, ...
                          'run', @() panelbrk_segments(y, X, [], 1000, 5, 2));
  data = read_produc(fullfile(root, 'examples', 'data', 'produc.csv'));
  cases(end + 1) = struct('label', 'panelbrk_breaks, Produc', 'goal', 0.010, ...
                          'run', @() panelbrk_breaks(data.y, data.X, 'Units', data.state, ...
                                                     'Periods', data.year));
  [y1, X1] = planted_panel(50, 1000, 3, 2);
  cases(end + 1) = struct('label', 'panelbrk_breaks, M 50, T 1000, K 3', 'goal', 0.100, ...
                          'run', @() panelbrk_breaks(y1, X1, 1000));
  [y2, X2] = planted_panel(100, 2000, 3, 3);
  cases(end + 1) = struct('label', 'panelbrk_breaks, M 100, T 2000, K 3', 'goal', 0.200, ...
                          'run', @() panelbrk_breaks(y2, X2, 2000));

  results = struct('label', {cases.label}, 'goal', {cases.goal}, 'seconds', NaN, ...
                   'reference', NaN, 'breaks', '');
  for c = 1:numel(cases)
    out = cases(c).run();
    times = zeros(opts.Repeats, 1);
    for r = 1:opts.Repeats
      start = tic();
      out = cases(c).run();
      times(r) = toc(start);
    end
    results(c).seconds = median(times);
    if isfield(out, 'breaks')
      results(c).breaks = mat2str(out.breaks);
    end
  end

  % The reference toolbox, on the same cases (the engine's own case has no counterpart).
  referenceModules = fullfile(opts.Reference, 'build', 'gateway', 'octave');
  if ~isempty(opts.Reference) && exist(referenceModules, 'dir')
    rmpath(ownEntries{:});
    addpath(referenceModules);
    addpath(fullfile(opts.Reference, 'toolbox'));
    clear functions;
    restore = onCleanup(@() switch_back(opts.Reference, ownEntries));
    for c = 2:numel(cases)
      if c > 2 && results(c - 1).reference > opts.ReferenceLimit
        continue;
      end
      start = tic();
      out = cases(c).run();
      results(c).reference = toc(start);
    end
  end

  fprintf('%-40s %10s %10s %12s %8s  %s\n', 'case', 'goal ms', 'ms', 'reference ms', 'ratio', 'breaks');
  for c = 1:numel(results)
    fprintf('%-40s %10.0f %10.1f %12.1f %8.1f  %s\n', results(c).label, 1000 * results(c).goal, ...
            1000 * results(c).seconds, 1000 * results(c).reference, ...
            results(c).reference / results(c).seconds, results(c).breaks);
  end
end

function switch_back(reference, ownEntries)
  rmpath(fullfile(reference, 'toolbox'));
  rmpath(fullfile(reference, 'build', 'gateway', 'octave'));
  addpath(ownEntries{:});
  clear functions;
end

function folder = absolute(folder)
  if ~isempty(folder) && folder(1) ~= filesep()
    folder = fullfile(pwd(), folder);
  end
end

function data = read_produc(file)
  table = panelbrk_read(file);
  N = numel(table.gsp);
  data.state = table.state;
  data.year = table.year;
  data.y = log(table.gsp);
  data.X = [ones(N, 1), log(table.pcap), log(table.pc), log(table.emp), table.unemp];
end
