function timings = break_test_timing(varargin)
%BREAK_TEST_TIMING Whole-call time of panelbrk_test on the Produc panel (48 states, 17 years,
%   K = 5) with 999 bootstrap replications, for each test, and of panelbrk_breaks with its
%   intervals; with unit effects (each draw dated by the unit-effects search), time effects,
%   two-way effects, 3 rows deleted and 'Constant' (3 of the 5 coefficients held); and of the
%   sup test on simulated panels with M = 50, T = 1000, K = 5 and, with unit effects, M = 100,
%   T = 20, K = 2. Goal:
%   panelbrk_test with 999 replications on Produc in at most 1 s.
%
%   timings = break_test_timing('Repeats', 7, 'Threads', 0)
%
%   Prints the median over 'Repeats' calls (after one warm-up call) of each and its ratio to the
%   goal. Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('examples'); addpath('bench');
%     break_test_timing;
  opts = struct('Repeats', 7, 'Threads', 0);
  opts = with_options(opts, varargin);
  here = fileparts(mfilename('fullpath'));
  data = panelbrk_read(fullfile(here, '..', 'examples', 'data', 'produc.csv'));
  N = numel(data.gsp);
  X = [ones(N, 1), log(data.pcap), log(data.pc), log(data.emp), data.unemp];
  y = log(data.gsp);
  common = {'Units', data.state, 'Periods', data.year, 'Threads', opts.Threads};
  randn('state', 1);
  Xlong = [ones(50 * 1000, 1), randn(50 * 1000, 4)];
  ylong = Xlong * ones(5, 1) + randn(50 * 1000, 1);
  level = kron(randn(100, 1), ones(20, 1));
  Xshort = randn(100 * 20, 2) + level;
  yshort = level + Xshort * ones(2, 1) + randn(100 * 20, 1);
  calls = {
    'panelbrk_test sup, 999 replications',          @() panelbrk_test(y, X, common{:})
    'panelbrk_test udmax (5), 999 replications',    @() panelbrk_test(y, X, common{:}, 'Test', 'udmax')
    'panelbrk_test sequential, 999 replications',   @() panelbrk_test(y, X, common{:}, 'Test', 'sequential')
    'panelbrk_test known (1981), 999 replications', @() panelbrk_test(y, X, common{:}, 'Test', 'known', 'Dates', 12)
    'panelbrk_test sup, ''TimeEffects'', 999 replications', @() panelbrk_test(y, X(:, 2:end), common{:}, 'TimeEffects', true)
    'panelbrk_test sup, ''UnitEffects'', 999 replications', @() panelbrk_test(y, X(:, 2:end), common{:}, 'UnitEffects', true)
    'panelbrk_test udmax (5), ''UnitEffects'', 999 replications', @() panelbrk_test(y, X(:, 2:end), common{:}, 'UnitEffects', true, 'Test', 'udmax')
    'panelbrk_test sup, two-way effects, 999 replications', @() panelbrk_test(y, X(:, 2:end), common{:}, 'TimeEffects', true, 'UnitEffects', true)
    'panelbrk_test sup, two-way, 3 rows deleted, 999 replications', @() panelbrk_test(y(4:end), X(4:end, 2:end), 'Units', data.state(4:end), 'Periods', data.year(4:end), 'Threads', opts.Threads, 'TimeEffects', true, 'UnitEffects', true)
    'panelbrk_test sup, 3 rows deleted, 999 replications', @() panelbrk_test(y(4:end), X(4:end, :), 'Units', data.state(4:end), 'Periods', data.year(4:end), 'Threads', opts.Threads)
    'panelbrk_test sup, ''Constant'' (3 of 5), 999 replications', @() panelbrk_test(y, X, common{:}, 'Constant', [2, 3, 5])
    'panelbrk_test udmax (5), ''Constant'', 999 replications', @() panelbrk_test(y, X, common{:}, 'Constant', [2, 3, 5], 'Test', 'udmax')
    'panelbrk_test sequential, ''Constant'', 999 replications', @() panelbrk_test(y, X, common{:}, 'Constant', [2, 3, 5], 'Test', 'sequential')
    'panelbrk_breaks with intervals',               @() panelbrk_breaks(y, X, common{:})
    'M = 50, T = 1000: panelbrk_test sup, 999 replications', @() panelbrk_test(ylong, Xlong, 1000, 'Threads', opts.Threads)
    'M = 100, T = 20, ''UnitEffects'': panelbrk_test sup, 999 replications', @() panelbrk_test(yshort, Xshort, 20, 'UnitEffects', true, 'Threads', opts.Threads)
  };
  timings = struct('call', calls(:, 1), 'seconds', NaN);
  fprintf('| call (Produc: M = 48, T = 17, K = 5) | median s | share of 1 s |\n|---|---|---|\n');
  for c = 1:size(calls, 1)
    result = calls{c, 2}();   % with an output, so that nothing is printed while timed
    seconds = zeros(opts.Repeats, 1);
    for r = 1:opts.Repeats
      started = tic;
      result = calls{c, 2}();
      seconds(r) = toc(started);
    end
    timings(c).seconds = median(seconds);
    fprintf('| %s | %.4f | %.3f |\n', calls{c, 1}, timings(c).seconds, timings(c).seconds / 1);
  end
end
