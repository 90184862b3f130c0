function [coef, ssr, classicalSe] = restricted_fit(y, X, W, M, T, starts, constant, observed, effects)
  % Restricted weighted least squares on the explicit design, straightforwardly: the columns of
  % X marked constant have one coefficient across the regimes starting at starts, the others one
  % per regime; W = [] is the identity. coef: one row per regime.
  % observed (M x T logical, default all true): the (unit, period) pairs observed; the other
  % rows of y and X (stacked unit by unit, M*T in all) are dropped, so that each period's
  % observed units are weighted by W(obs, obs). effects: '' (default), 'unit', 'time' or
  % 'twoway', explicit unit and/or period dummy columns in the design (the first period's
  % dropped with both, as they share one level). classicalSe: the classical standard errors of
  % coef, SSR/(n - columns of the design) * inv(Z'*W*Z), every dummy counted.
  if nargin < 8 || isempty(observed)
    observed = true(M, T);
  end
  if nargin < 9
    effects = '';
  end
  if isempty(W)
    W = eye(M);
  end
  Wfull = kron((W + W') / 2, eye(T));   % rows stacked unit by unit
  periodOfRow = repmat((1:T)', M, 1);
  unitOfRow = kron((1:M)', ones(T, 1));
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  dummies = double(regimeOf(periodOfRow) == (1:numel(starts)));
  Z = X(:, constant);
  breaking = find(~constant);
  for r = 1:numel(starts)
    Z = [Z, X(:, breaking) .* dummies(:, r)];
  end
  unitDummies = double(unitOfRow == (1:M));
  periodDummies = double(periodOfRow == (1:T));
  switch effects
    case 'unit'
      Z = [Z, unitDummies];
    case 'time'
      Z = [Z, periodDummies];
    case 'twoway'
      Z = [Z, unitDummies, periodDummies(:, 2:end)];
  end
  keep = reshape(observed', [], 1);
  Z = Z(keep, :);
  Wfull = Wfull(keep, keep);
  y = y(keep);
  b = (Z' * Wfull * Z) \ (Z' * Wfull * y);
  e = y - Z * b;
  ssr = e' * Wfull * e;
  Kc = nnz(constant);
  Kb = numel(breaking);
  coef = zeros(numel(starts), size(X, 2));
  coef(:, constant) = repmat(b(1:Kc)', numel(starts), 1);
  coef(:, breaking) = reshape(b(Kc + (1:Kb * numel(starts))), Kb, numel(starts))';
  se = sqrt(diag(inv(Z' * Wfull * Z)) * ssr / (numel(y) - size(Z, 2)));
  classicalSe = zeros(size(coef));
  classicalSe(:, constant) = repmat(se(1:Kc)', numel(starts), 1);
  classicalSe(:, breaking) = reshape(se(Kc + (1:Kb * numel(starts))), Kb, numel(starts))';
end
