function ssr = least_squares_ssr(y, X, W, M, T, dates)
  % The weighted SSR of least squares with one coefficient vector per regime (regimes starting
  % at 1 and at dates), on the explicit design with the weighting kron(W, eye(T)) of the rows
  % stacked unit by unit (W [] for the identity), from the residuals themselves.
  K = size(X, 2);
  t = repmat((1:T)', M, 1);
  regime = 1 + sum(t >= reshape(dates, 1, []), 2);
  R = numel(dates) + 1;
  Z = zeros(M * T, K * R);
  for r = 1:R
    Z(regime == r, (r - 1) * K + (1:K)) = X(regime == r, :);
  end
  if isempty(W)
    Omega = eye(M * T);
  else
    Omega = kron((W + W') / 2, eye(T));
  end
  beta = (Z' * Omega * Z) \ (Z' * Omega * y);
  e = y - Z * beta;
  ssr = e' * Omega * e;
end
