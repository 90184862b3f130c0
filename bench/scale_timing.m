function results = scale_timing(varargin)
%SCALE_TIMING Time and peak memory of panelbrk_breaks on a large panel.
%
%   results = scale_timing('Units', 100000, 'Periods', 40, 'IdentityUnits', 5000, ...
%                          'Repeats', 3, 'Calls', {'identity', 'againstModules', 'spatial', ...
%                                                  'explicitIdentity'})
%
%   A panel of M units, T periods and K = 3 regressors (an intercept and two normal draws) whose
%   coefficients break twice, fitted by panelbrk_breaks with W = [] ('identity') and with the
%   spatial-error weight of a row-normalised 10-nearest-neighbour matrix Ws of units on a grid
%   ('spatial': 'SpatialWeights', Ws, 'SpatialRho', 0.5, a sparse W); then, at IdentityUnits
%   units, with W = eye(M) passed explicitly ('explicitIdentity'); on request also with unit
%   effects and W = [] ('unitEffects', the intercept dropped), and at DenseUnits units with a
%   dense positive definite W = I + A*A'/M, A M x 50 normal ('denseW': its check is one chol and
%   its product with X one W*X in Octave's BLAS, which decide the time). Each call runs Repeats
%   times; reported: the median and the range of its seconds, and the largest growth of the
%   process's peak resident memory during a run (VmHWM, reset before each run through
%   /proc/self/clear_refs where Linux allows it; the reset also resets what /usr/bin/time -v
%   reports, which then gives the process's peak from the last run's start, its data in
%   memory: run one call in 'Calls' with Repeats 1 under /usr/bin/time -v for it).
%   'againstModules': on the W = [] panel, panelbrk_breaks against the two module calls at its
%   core, run in turn Repeats times (after one untimed call of each): panelbrk_segments
%   without breaks (the residual moments and each period's fit) plus panelbrk_path on its
%   default grid; their ratio is what the call adds to them (checks, scaling, the refit, the
%   intervals, the second search). Goals: at most 5 s and 4 GB at M = 100,000, at most 0.5 s
%   for eye(5000), panelbrk_breaks within 1.4x of the two modules at M = 100,000. Run from the repository root with the modules and toolbox/ on the path:
%     octave-cli --eval "addpath('build/gateway/octave'); addpath('toolbox'); ...
%                        addpath('bench'); scale_timing();"
  opts = struct('Units', 100000, 'Periods', 40, 'IdentityUnits', 5000, 'DenseUnits', 4000, ...
                'Repeats', 3, ...
                'Calls', {{'identity', 'againstModules', 'spatial', 'explicitIdentity'}});
  opts = with_options(opts, varargin);
  warning('off', 'panelbrk:notConverged');
  M = opts.Units;
  T = opts.Periods;
  results = struct();
  calls = cellstr(opts.Calls);
  if any(ismember(calls, {'identity', 'againstModules', 'spatial', 'unitEffects'}))
    [y, X] = two_break_panel(M, T);
  end
  if ismember('identity', calls)
    [results.identity, fit] = timed_call(@() panelbrk_breaks(y, X, T), opts.Repeats);
    report(sprintf('M = %d, T = %d, K = 3, W = []', M, T), results.identity, fit);
  end
  if ismember('againstModules', calls)
    results.againstModules = against_modules(y, X, T, opts.Repeats);
    m = results.againstModules;
    fprintf(['M = %d, T = %d, K = 3, W = []: panelbrk_breaks %.3f s, panelbrk_segments + ', ...
             'panelbrk_path %.3f s (medians): ratio %.2f\n'], M, T, m.breaks, m.modules, m.ratio);
  end
  if ismember('spatial', calls)
    Ws = grid_neighbours(M, 10);
    [results.spatial, fit] = timed_call(@() panelbrk_breaks(y, X, T, 'SpatialWeights', Ws, ...
                                                         'SpatialRho', 0.5), opts.Repeats);
    report(sprintf('M = %d, T = %d, K = 3, 10-NN spatial-error W (nnz %d)', M, T, ...
                   nnz((speye(M) - 0.5 * Ws)' * (speye(M) - 0.5 * Ws))), results.spatial, fit);
  end
  if ismember('unitEffects', calls)
    [results.unitEffects, fit] = timed_call(@() panelbrk_breaks(y, X(:, 2:3), T, 'UnitEffects', ...
                                                             true), opts.Repeats);
    report(sprintf('M = %d, T = %d, K = 2, W = [], unit effects', M, T), results.unitEffects, fit);
  end
  if ismember('denseW', calls)
    Md = opts.DenseUnits;
    [yd, Xd] = two_break_panel(Md, T);
    randn('state', 2);
    A = randn(Md, 50);
    Wd = eye(Md) + (A * A') / Md;
    Wd = (Wd + Wd') / 2;
    [results.denseW, fit] = timed_call(@() panelbrk_breaks(yd, Xd, T, 'W', Wd), opts.Repeats);
    report(sprintf('M = %d, T = %d, K = 3, dense W', Md, T), results.denseW, fit);
  end
  if ismember('explicitIdentity', calls)
    Me = opts.IdentityUnits;
    [ye, Xe] = two_break_panel(Me, T);
    [results.explicitIdentity, fit] = timed_call(@() panelbrk_breaks(ye, Xe, T, 'W', eye(Me)), ...
                                              opts.Repeats);
    report(sprintf('M = %d, T = %d, K = 3, W = eye(M) explicitly', Me, T), ...
           results.explicitIdentity, fit);
  end
end

% The whole call and its two module calls, in turn, each first once untimed (loading).
function m = against_modules(y, X, T, repeats)
  w = ones(T - 1, 1);
  modules = @() {panelbrk_segments(y, X, [], T, 0, 2), panelbrk_path(y, X, [], [], w)};
  fit = panelbrk_breaks(y, X, T);
  outputs = modules();
  [whole, parts] = deal(zeros(repeats, 1));
  for r = 1:repeats
    started = tic;
    fit = panelbrk_breaks(y, X, T);
    whole(r) = toc(started);
    started = tic;
    outputs = modules();
    parts(r) = toc(started);
  end
  m = struct('breaks', median(whole), 'modules', median(parts), ...
             'ratio', median(whole) / median(parts));
end

function report(label, m, fit)
  fprintf('%s: %.2f s (median; %.2f-%.2f), peak memory +%.0f MB, breaks at %s\n', label, ...
          m.seconds, m.fastest, m.slowest, m.peakGrowthMB, mat2str(fit.breaks));
end
