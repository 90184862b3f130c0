function weights = adaptive_weights(unpenalised, opts, periodLabels)
  % The T-1 break weights: opts.Weights when given, else the adaptive 1/norm(b_{j+1} - b_j)^g
  % of the per-period fits (g = opts.AdaptiveExponent; a zero change counts as eps times the
  % largest). panelbrk:rankDeficient when a period's fit behind them does not exist.
  if ~ischar(opts.Weights)
    weights = opts.Weights(:);
    return;
  end
  collinear = find(any(isnan(unpenalised), 2), 1);
  if ~isempty(collinear)
    error('panelbrk:rankDeficient', ['The regressors are collinear within period %s, so the ', ...
          'per-period fit behind the adaptive weights does not exist: drop the regressor that ', ...
          'does not vary across units there, or pass ''Weights'' as a vector of T-1 weights.'], ...
          periodLabels{collinear});
  end
  jumps = sqrt(sum(diff(unpenalised, 1, 1) .^ 2, 2));
  jumps = max(jumps, eps * max(jumps));
  weights = 1 ./ jumps .^ opts.AdaptiveExponent;
end
