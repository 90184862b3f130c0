function refit = partial_refit(y, X, W, M, T, starts, constant)
  % Restricted weighted least squares of a partial structural change: one coefficient per
  % regime for the breaking columns of X, one across every regime for the columns marked in
  % constant (logical 1 x K); starts are the first periods of the regimes (starts(1) = 1); W is
  % M x M (used as (W + W')/2) or [] for the identity; y and X are stacked unit by unit.
  % Returns coef ((m+1) x K, equal rows in the constant columns) and ssr, the weighted sum of
  % squared residuals computed from the residuals. The normal equations gather each period's
  % moments once: Kc + Kb*(m+1) unknowns.
  K = size(X, 2);
  fixed = find(constant);
  breaking = find(~constant);
  Kc = numel(fixed);
  Kb = numel(breaking);
  regimes = numel(starts);
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  Ws = [];
  if ~isempty(W)
    Ws = (W + W') / 2;
  end
  unknowns = Kc + Kb * regimes;
  H = zeros(unknowns);
  g = zeros(unknowns, 1);
  columns = [fixed, breaking];
  for t = 1:T
    rows = t:T:M * T;
    Zt = X(rows, columns);
    WZt = Zt;
    if ~isempty(Ws)
      WZt = Ws * Zt;
    end
    index = [1:Kc, Kc + (regimeOf(t) - 1) * Kb + (1:Kb)];
    H(index, index) = H(index, index) + Zt' * WZt;
    g(index) = g(index) + WZt' * y(rows);
  end
  if rcond(H) < eps
    warning('panelbrk:rankDeficient', ...
            'The regressors of the partial-break refit at regimes starting %s are (nearly) collinear: its coefficients are unreliable.', ...
            mat2str(starts));
  end
  estimate = H \ g;
  coef = zeros(regimes, K);
  coef(:, fixed) = repmat(estimate(1:Kc)', regimes, 1);
  coef(:, breaking) = reshape(estimate(Kc + 1:end), Kb, regimes)';
  periodOfRow = repmat((1:T)', M, 1);
  residuals = y(:) - sum(X .* coef(regimeOf(periodOfRow), :), 2);
  ssr = 0;
  for t = 1:T
    e = residuals(t:T:M * T);
    if isempty(Ws)
      ssr = ssr + e' * e;
    else
      ssr = ssr + e' * (Ws * e);
    end
  end
  refit = struct('coef', coef, 'ssr', ssr);
end
