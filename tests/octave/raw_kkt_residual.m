function r = raw_kkt_residual(y, X, W, w, lambda, Theta)
  % Relative KKT residual of Theta for the objective at lambda, computed from the raw data
  % alone: the largest distance of 0 from the subdifferential of a row, over all rows,
  % divided by the largest norm of c_j = sum_{t>=j} X_t'*Ws*y_t/(M*T), Ws = (W + W')/2.
  [T, K] = size(Theta);
  M = numel(y) / T;
  if isempty(W)
    W = eye(M);
  end
  Ws = (W + W') / 2;
  B = cumsum(Theta, 1);
  g = zeros(T, K);
  c = zeros(T, K);
  for t = 1:T
    rows = t:T:M * T;  % unit-major stacking: period t of every unit
    Xt = X(rows, :);
    yt = y(rows);
    g(t, :) = -(Xt' * (Ws * (yt - Xt * B(t, :)'))) / (M * T);
    c(t, :) = (Xt' * (Ws * yt)) / (M * T);
  end
  % Tail sums: the gradient of row j gathers periods j..T.
  g = flipud(cumsum(flipud(g), 1));
  c = flipud(cumsum(flipud(c), 1));
  residual = zeros(T, 1);
  residual(1) = norm(g(1, :));
  for j = 2:T
    threshold = lambda * w(j - 1);
    n = norm(Theta(j, :));
    if n > 0
      residual(j) = norm(g(j, :) + threshold * Theta(j, :) / n);
    else
      residual(j) = max(0, norm(g(j, :)) - threshold);
    end
  end
  r = max(residual) / max(sqrt(sum(c .^ 2, 2)));
end
