function best = select_breaks(y, X, W, M, T, lambdas)
  % Estimates the coefficient path of a unit-major panel with panelbrk for each penalty level in
  % lambdas and keeps the one with the smallest Bayesian information criterion.
  %
  % The break weights are adaptive: the changes of the unpenalised path set them, so a change
  % the data already find large is penalised less than a small one. The criterion counts one
  % coefficient vector per regime, refitted by least squares on the regime's periods.
  %
  % best has fields lambda, Theta (T x K increments), B (T x K coefficients of every period),
  % breaks (first periods of the second and later regimes), refitted (least-squares
  % coefficients, one row per regime) and bic.
  K = size(X, 2);
  tol = 1e-8;
  maxSweeps = 5000;
  start = zeros(T, K);
  unpenalised = panelbrk(y, X, W, 0, start, ones(T - 1, 1), tol, maxSweeps);
  w = 1 ./ sqrt(sum(unpenalised(2:end, :) .^ 2, 2));

  n = M * T;
  best = struct('bic', Inf);
  for lambda = lambdas
    Theta = panelbrk(y, X, W, lambda, start, w, tol, maxSweeps);
    breaks = find(any(Theta(2:end, :) ~= 0, 2))' + 1;
    [refitted, residual] = refit(y, X, M, T, breaks);
    bic = n * log(residual / n) + log(n) * numel(refitted);
    if bic < best.bic
      best = struct('bic', bic, 'lambda', lambda, 'Theta', Theta, 'B', cumsum(Theta, 1), ...
                    'breaks', breaks, 'refitted', refitted);
    end
  end
end

% Least squares with one coefficient vector per regime, and the residual sum of squares.
function [beta, residual] = refit(y, X, M, T, breaks)
  edges = [1, breaks, T + 1];
  period = repmat((1:T)', M, 1);
  beta = zeros(numel(edges) - 1, size(X, 2));
  residual = 0;
  for r = 1:numel(edges) - 1
    in = period >= edges(r) & period < edges(r + 1);
    beta(r, :) = (X(in, :) \ y(in))';
    residual = residual + sum((y(in) - X(in, :) * beta(r, :)') .^ 2);
  end
end
