function refit = partial_regimes_refit(y, X, W, M, T, starts, constant, seChoice, observed, ...
                                       model, weightFactor)
  % The refit of a partial structural change at the regimes starting at starts: least squares
  % on the explicit design Z = [X(:, constant), the breaking columns times each regime's
  % dummy], which refit_regimes fits as a single regime, so that the coefficients, the SSR and
  % every 'SE' choice are those of the restricted model (P = Kc + Kb*(m+1) coefficients).
  % With unit effects (model.unitEffects) refit_regimes profiles them out of Z's columns
  % exactly (as it does of the regime columns of the unrestricted model: with any W, on
  % unbalanced panels, and beside time effects through model.coupling); with time effects y
  % and X come with them concentrated out, and model counts them. weightFactor as for
  % refit_regimes.
  % Returns the fields of refit_regimes with coef and se as (m+1) x K regime rows (the constant
  % columns repeated in every row) and covariance in Z's order: the constant columns, then the
  % breaking columns regime by regime.
  K = size(X, 2);
  regimes = numel(starts);
  fixed = find(constant);
  breaking = find(~constant);
  Kc = numel(fixed);
  Kb = numel(breaking);
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  rowRegime = regimeOf(repmat((1:T)', M, 1));
  Z = zeros(M * T, Kc + Kb * regimes);
  Z(:, 1:Kc) = X(:, fixed);
  for r = 1:regimes
    Z(:, Kc + (r - 1) * Kb + (1:Kb)) = X(:, breaking) .* (rowRegime == r);
  end
  refit = refit_regimes(y, Z, W, M, T, 1, model.unitEffects, seChoice, observed, model, [], ...
                        weightFactor);
  stacked = refit.coef;
  errors = refit.se;
  refit.coef = zeros(regimes, K);
  refit.se = zeros(regimes, K);
  refit.coef(:, fixed) = repmat(stacked(1:Kc), regimes, 1);
  refit.se(:, fixed) = repmat(errors(1:Kc), regimes, 1);
  refit.coef(:, breaking) = reshape(stacked(Kc + 1:end), Kb, regimes)';
  refit.se(:, breaking) = reshape(errors(Kc + 1:end), Kb, regimes)';
end
