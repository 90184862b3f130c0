function results = dense_w_timing(varargin)
%DENSE_W_TIMING Time one lambda of panelbrk_path with a dense W, certified against the sweeps.
%
%   results = dense_w_timing('Units', 4000, 'Periods', 40, 'Regressors', 4, 'Repeats', 9)
%
%   For each number of units M: a panel with a dense positive definite W (0.5^|i-j|), one
%   penalty level from the middle of the default grid, and whole calls of panelbrk_path at that
%   level with the certified solver and with the sweeps (Tol 1e-8, MaxSweeps 1e5). Also timed:
%   a call refused at its lambdas, after the module has checked y, X and W for NaN and Inf, and
%   one refused before those checks. Medians of the repeated calls, in seconds. Run from the
%   repository root with the modules on the path; PANELBRK_NUM_THREADS sets the threads.
  opts = struct('Units', 4000, 'Periods', 40, 'Regressors', 4, 'Repeats', 9);
  opts = with_options(opts, varargin);
  T = opts.Periods;
  K = opts.Regressors;
  reps = opts.Repeats;
  results = struct('M', {}, 'certified', {}, 'sweeps', {}, 'ratio', {}, 'checks', {});
  for M = opts.Units
    randn('state', M);
    X = randn(M * T, K);
    y = X * ones(K, 1) + randn(M * T, 1);
    W = toeplitz(0.5 .^ (0:M - 1));
    w = ones(T - 1, 1);
    [ignored, info] = panelbrk_path(y, X, W, [], w, 'NumLambda', 20);
    lambda = info.lambda(10);
    certified = zeros(reps, 1);
    sweeps = zeros(reps, 1);
    checked = zeros(reps, 1);
    unchecked = zeros(reps, 1);
    for r = 1:reps
      start = tic;
      panelbrk_path(y, X, W, lambda, w);
      certified(r) = toc(start);
      start = tic;
      panelbrk_path(y, X, W, lambda, w, 'Method', 'sweeps', 'Tol', 1e-8, 'MaxSweeps', 1e5);
      sweeps(r) = toc(start);
      start = tic;
      try
        panelbrk_path(y, X, W, -lambda, w);
      catch
      end
      checked(r) = toc(start);
      start = tic;
      try
        panelbrk_path(y, X, W, lambda, w, 'Theta0', zeros(2, 2));
      catch
      end
      unchecked(r) = toc(start);
    end
    result = struct('M', M, 'certified', median(certified), 'sweeps', median(sweeps), ...
                    'ratio', median(sweeps ./ certified), ...
                    'checks', median(checked) - median(unchecked));
    results(end + 1) = result;
    fprintf(['M = %d, T = %d, K = %d: one lambda certified %.1f ms, sweeps %.1f ms (%.1fx); ', ...
             'the checks of y, X and W %.1f ms (medians of %d calls)\n'], M, T, K, ...
            1e3 * result.certified, 1e3 * result.sweeps, result.ratio, 1e3 * result.checks, reps);
  end
end
