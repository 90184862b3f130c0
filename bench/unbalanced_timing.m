function results = unbalanced_timing(varargin)
%UNBALANCED_TIMING Times panelbrk_breaks on a balanced panel and on the same panel with a share
%   of its (unit, period) pairs missing, given in long format ('Units', 'Periods'), with W = []
%   and with a dense W, each with and without unit effects (with a dense W on the gaps, the
%   exact profile of the effects); what the gaps cost beyond the balanced call.
%
%   results = unbalanced_timing('M', 2000, 'T', 20, 'Missing', 0.05, 'Repeats', 3)
%
%   The panel: K = 3 (an intercept and two N(0,1) regressors), breaks at T/3 and 2T/3 of 0.5
%   in every coefficient, N(0,1) errors; the missing pairs are drawn at random (a fixed seed).
%   The dense W is A*A'/M + I for a random M x M A, used at M <= 'DenseLimit' (default 500).
%   Each time is the median of Repeats calls after one warm-up call.
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     unbalanced_timing;

  opts = struct('M', 2000, 'T', 20, 'Missing', 0.05, 'Repeats', 3, 'DenseLimit', 500);
  opts = with_options(opts, varargin);
  randn('state', 11);
  rand('state', 11);
  results = struct('label', {}, 'balanced', {}, 'unbalanced', {});
  designs = {'W = []', opts.M, false; 'W = [], unit effects', opts.M, true; ...
             'dense W', min(opts.M, opts.DenseLimit), false; ...
             'dense W, unit effects', min(opts.M, opts.DenseLimit), true};
  for d = 1:size(designs, 1)
    [label, M, unitEffects] = designs{d, :};
    T = opts.T;
    [y, X, units, periods] = simulated_panel(M, T, unitEffects);
    W = [];
    if strncmp(label, 'dense W', 7)
      A = randn(M);
      W = A * A' / M + eye(M);
    end
    keep = rand(M * T, 1) >= opts.Missing;
    call = @(rows) panelbrk_breaks(y(rows), X(rows, :), 'Units', units(rows), ...
                                   'Periods', periods(rows), 'W', W, 'UnitEffects', unitEffects);
    results(end + 1) = struct('label', sprintf('%s, M = %d, T = %d', label, M, T), ...
                              'balanced', median_time(@() call(true(M * T, 1)), opts.Repeats), ...
                              'unbalanced', median_time(@() call(keep), opts.Repeats));
    fprintf('%-40s balanced %7.3f s   %4.1f%% pairs missing %7.3f s\n', results(end).label, ...
            results(end).balanced, 100 * nnz(~keep) / numel(keep), results(end).unbalanced);
  end
end

function [y, X, units, periods] = simulated_panel(M, T, unitEffects)
  N = M * T;
  period = repmat((1:T)', M, 1);
  X = [ones(N, 1), randn(N, 2)];
  if unitEffects
    X = X(:, 2:3);
  end
  beta = 1 + 0.5 * ((period >= round(T / 3) + 1) + (period >= round(2 * T / 3) + 1));
  y = sum(X, 2) .* beta + randn(N, 1);
  if unitEffects
    y = y + kron(randn(M, 1), ones(T, 1));
  end
  units = kron((1:M)', ones(T, 1));
  periods = period;
end

% The fit is taken as an output, so that no summary is printed.
function t = median_time(f, repeats)
  fit = f();
  times = zeros(repeats, 1);
  for r = 1:repeats
    tic;
    fit = f();
    times(r) = toc;
  end
  t = median(times);
end
