function r = raw_kkt_residual(y, X, W, w, lambda, Theta, free)
  % Relative KKT residual of Theta for the objective at lambda, computed from the raw data
  % alone: the largest distance of 0 from the subdifferential of a row, over all rows,
  % divided by the largest norm over rows j >= 2 of the gradient at the pooled fit (one
  % coefficient vector for every period), Ws = (W + W')/2: a scale that a level shift of y
  % under an intercept leaves unchanged. free (1 x K logical, default all true): the columns
  % that may change; in the others the changes of rows 2..T are fixed at zero, so those rows
  % see only the free columns of the gradient, and row 1 carries every column.
  [T, K] = size(Theta);
  if nargin < 7
    free = true(1, K);
  end
  M = numel(y) / T;
  if isempty(W)
    W = eye(M);
  end
  Ws = (W + W') / 2;
  B = cumsum(Theta, 1);
  g = zeros(T, K);
  c = zeros(T, K);
  A = zeros(K, K, T);
  for t = 1:T
    rows = t:T:M * T;  % unit-major stacking: period t of every unit
    Xt = X(rows, :);
    yt = y(rows);
    g(t, :) = -(Xt' * (Ws * (yt - Xt * B(t, :)'))) / (M * T);
    c(t, :) = (Xt' * (Ws * yt)) / (M * T);
    A(:, :, t) = (Xt' * Ws * Xt) / (M * T);
  end
  % Tail sums: the gradient of row j gathers periods j..T.
  g = flipud(cumsum(flipud(g), 1));
  c = flipud(cumsum(flipud(c), 1));
  S = flip(cumsum(flip(A, 3), 3), 3);
  pooled = pinv(S(:, :, 1)) * c(1, :)';
  scale = 0;
  for j = 2:T
    gradient = S(:, :, j) * pooled - c(j, :)';
    scale = max(scale, norm(gradient(free)));
  end
  residual = zeros(T, 1);
  residual(1) = norm(g(1, :));
  for j = 2:T
    threshold = lambda * w(j - 1);
    n = norm(Theta(j, free));
    if n > 0
      residual(j) = norm(g(j, free) + threshold * Theta(j, free) / n);
    else
      residual(j) = max(0, norm(g(j, free)) - threshold);
    end
  end
  r = max(residual) / scale;
end
