function refit = partial_refit(moments, starts, constant)
  % Restricted weighted least squares of a partial structural change: one coefficient per
  % regime for the breaking columns of X, one across every regime for the columns marked in
  % constant (logical 1 x K); starts are the first periods of the regimes (starts(1) = 1);
  % moments from partial_moments (y, X stacked unit by unit, W used as (W + W')/2, [] for the
  % identity). Returns coef ((m+1) x K, equal rows in the constant columns) and ssr, the
  % weighted sum of squared residuals computed from the residuals. The normal equations, of
  % Kc + Kb*(m+1) unknowns, are summed from the periods' moments regime by regime.
  M = moments.M;
  T = moments.T;
  K = size(moments.X, 2);
  fixed = find(constant);
  breaking = find(~constant);
  Kc = numel(fixed);
  Kb = numel(breaking);
  regimes = numel(starts);
  edges = [starts(:)', T + 1];
  unknowns = Kc + Kb * regimes;
  H = zeros(unknowns);
  g = zeros(unknowns, 1);
  for r = 1:regimes
    span = edges(r):edges(r + 1) - 1;
    A = sum(moments.A(:, :, span), 3);
    b = sum(moments.b(:, span), 2);
    own = Kc + (r - 1) * Kb + (1:Kb);
    H(1:Kc, 1:Kc) = H(1:Kc, 1:Kc) + A(fixed, fixed);
    H(1:Kc, own) = A(fixed, breaking);
    H(own, 1:Kc) = A(breaking, fixed);
    H(own, own) = A(breaking, breaking);
    g(1:Kc) = g(1:Kc) + b(fixed);
    g(own) = b(breaking);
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
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  residuals = moments.y - sum(moments.X .* coef(repmat(regimeOf, M, 1), :), 2);
  E = reshape(residuals, T, M)';                % M x T: e_t is E(:, t)
  if isempty(moments.W)
    ssr = sum(E(:) .^ 2);
  else
    ssr = sum(sum(E .* (moments.W * E)));
  end
  refit = struct('coef', coef, 'ssr', ssr);
end
