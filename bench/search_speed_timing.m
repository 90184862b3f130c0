function results = search_speed_timing(varargin)
%SEARCH_SPEED_TIMING How the exact search and the bootstrap scale, as ratios measured in one run.
%
%   results = search_speed_timing('Repeats', 3, 'Threads', 0, 'LargeUnits', 100000, ...
%                                 'Cases', {'periods', 'bootstrap', 'large'})
%
%   'periods': panelbrk_breaks at T = 3200 against T = 1600 (M = 50, K = 3: an intercept and two
%   N(0,1) regressors, breaks of 0.5 in every coefficient at T/4, T/2 and 3T/4, N(0,1) errors);
%   goal at most 4 (the penalised search's rows grow with the breaks it needs, not with T).
%   'bootstrap': panelbrk_test (sup, 999 replications) against panelbrk_breaks on one panel of
%   M = 50, T = 1000, K = 5; goal at most 6. 'large': the same at M = LargeUnits, T = 40, K = 3
%   (two breaks); goal at most 3. Each time is the median of Repeats calls after one warm-up
%   call. Run from the repository root with the modules and toolbox/ on the path, on 3 cores:
%     taskset -c 0,1,2 octave-cli --eval "addpath('build/gateway/octave'); addpath('toolbox'); ...
%                                         addpath('bench'); search_speed_timing();"
  opts = struct('Repeats', 3, 'Threads', 0, 'LargeUnits', 100000, ...
                'Cases', {{'periods', 'bootstrap', 'large'}});
  opts = with_options(opts, varargin);
  warning('off', 'panelbrk:notConverged');
  cases = cellstr(opts.Cases);
  threads = {'Threads', opts.Threads};
  results = struct();
  fprintf('%-58s %10s %10s %8s %6s\n', 'case', 'seconds', 'against', 'ratio', 'goal');
  if ismember('periods', cases)
    [y1, X1] = planted_panel(50, 1600, 3, 2);
    [y2, X2] = planted_panel(50, 3200, 3, 3);
    short = measure(@() panelbrk_breaks(y1, X1, 1600, threads{:}), opts.Repeats);
    long = measure(@() panelbrk_breaks(y2, X2, 3200, threads{:}), opts.Repeats);
    results.periods = report('panelbrk_breaks M 50, K 3: T 3200 against T 1600', long, short, 4);
  end
  if ismember('bootstrap', cases)
    [y, X] = planted_panel(50, 1000, 5, 1);
    fit = measure(@() panelbrk_breaks(y, X, 1000, threads{:}), opts.Repeats);
    test = measure(@() panelbrk_test(y, X, 1000, threads{:}), opts.Repeats);
    results.bootstrap = report('panelbrk_test (999) against panelbrk_breaks, M 50, T 1000, K 5', ...
                               test, fit, 6);
  end
  if ismember('large', cases)
    M = opts.LargeUnits;
    [y, X] = two_break_panel(M, 40);
    fit = measure(@() panelbrk_breaks(y, X, 40, threads{:}), opts.Repeats);
    test = measure(@() panelbrk_test(y, X, 40, threads{:}), opts.Repeats);
    results.large = report(sprintf('panelbrk_test (999) against panelbrk_breaks, M %d, T 40', M), ...
                           test, fit, 3);
  end
end

function seconds = measure(call, repeats)
  out = call();   % with an output, so that nothing is printed
  times = zeros(repeats, 1);
  for r = 1:repeats
    started = tic();
    out = call();
    times(r) = toc(started);
  end
  seconds = median(times);
end

function row = report(label, seconds, against, goal)
  row = struct('seconds', seconds, 'against', against, 'ratio', seconds / against, 'goal', goal);
  fprintf('%-58s %10.3f %10.3f %8.2f %6.1f\n', label, seconds, against, row.ratio, goal);
end
