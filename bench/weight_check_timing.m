function results = weight_check_timing(varargin)
%WEIGHT_CHECK_TIMING Time panelbrk_breaks' check of an explicit W against the fit itself.
%
%   results = weight_check_timing('Units', [1000 2000 5000], 'Periods', 10)
%
%   For each number of units M: a panel of T periods, then panelbrk_breaks with W = [] and
%   with W given explicitly as eye(M), a dense diagonal W, a sparse band W, a dense diagonally
%   dominant W and a dense positive definite W that is not diagonally dominant. Reported: the
%   seconds of each whole call and, for the last W, of its positive semidefiniteness check
%   alone (a Cholesky factorisation) beside eig(W), which the check replaced. Run from the
%   repository root with the modules and toolbox/ on the path.
  opts = struct('Units', [1000, 2000, 5000], 'Periods', 10);
  opts = with_options(opts, varargin);
  T = opts.Periods;
  results = struct('M', {}, 'identityDefault', {}, 'identityExplicit', {}, 'diagonal', {}, ...
                   'sparseBand', {}, 'dominant', {}, 'dense', {}, 'cholesky', {}, 'eig', {});
  warning('off', 'panelbrk:notConverged');
  for M = opts.Units
    randn('state', M);
    X = [ones(M * T, 1), randn(M * T, 1)];
    t = repmat((1:T)', M, 1);
    y = X(:, 1) + X(:, 2) .* (1 + (t > T / 2)) + randn(M * T, 1);
    A = randn(M, 20);
    dense = A * A' / 20 + eye(M);
    band = spdiags(repmat([0.2, 1, 0.2], M, 1), -1:1, M, M);
    r = struct('M', M);
    r.identityDefault = seconds(@() panelbrk_breaks(y, X, T));
    r.identityExplicit = seconds(@() panelbrk_breaks(y, X, T, 'W', eye(M)));
    r.diagonal = seconds(@() panelbrk_breaks(y, X, T, 'W', diag(1 + rand(M, 1))));
    r.sparseBand = seconds(@() panelbrk_breaks(y, X, T, 'W', band));
    r.dominant = seconds(@() panelbrk_breaks(y, X, T, 'W', eye(M) + 0.5 * ones(M) / M));
    r.dense = seconds(@() panelbrk_breaks(y, X, T, 'W', dense));
    r.cholesky = seconds(@() chol(dense + 1e-10 * max(sum(abs(dense), 2)) * eye(M)));
    r.eig = seconds(@() eig(dense));
    results(end + 1) = r;
    fprintf(['M = %5d: W = [] %.2f s, eye(M) %.2f s, diagonal %.2f s, sparse band %.2f s, ', ...
             'dense dominant %.2f s, dense %.2f s (its check: chol %.2f s; eig would take ', ...
             '%.2f s)\n'], M, r.identityDefault, r.identityExplicit, r.diagonal, r.sparseBand, ...
            r.dominant, r.dense, r.cholesky, r.eig);
  end
end

function s = seconds(call)
  started = tic;
  result = call();   % one output, so that panelbrk_breaks returns its fit rather than printing
  s = toc(started);
end
