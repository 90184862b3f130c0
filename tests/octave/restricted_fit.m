function [coef, ssr] = restricted_fit(y, X, W, M, T, starts, constant)
  % Restricted weighted least squares on the explicit design, straightforwardly: the columns of
  % X marked constant have one coefficient across the regimes starting at starts, the others one
  % per regime; W = [] is the identity. coef: one row per regime.
  if isempty(W)
    W = eye(M);
  end
  Wfull = kron((W + W') / 2, eye(T));   % rows stacked unit by unit
  periodOfRow = repmat((1:T)', M, 1);
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  dummies = double(regimeOf(periodOfRow) == (1:numel(starts)));
  Z = X(:, constant);
  breaking = find(~constant);
  for r = 1:numel(starts)
    Z = [Z, X(:, breaking) .* dummies(:, r)];
  end
  b = (Z' * Wfull * Z) \ (Z' * Wfull * y);
  e = y - Z * b;
  ssr = e' * Wfull * e;
  Kc = nnz(constant);
  coef = zeros(numel(starts), size(X, 2));
  coef(:, constant) = repmat(b(1:Kc)', numel(starts), 1);
  coef(:, breaking) = reshape(b(Kc + 1:end), numel(breaking), numel(starts))';
end
