function weights = adaptive_weights(unpenalised, opts, periodLabels)
  % The T-1 break weights: opts.Weights when given, else the adaptive 1/norm(b_{j+1} - b_j)^g
  % of the per-period fits (unpenalised, T x K; g = opts.AdaptiveExponent). A zero change
  % counts as eps times the largest, and when every period's fit is the same all weights are 1.
  % panelbrk:rankDeficient when a period's fit behind them does not exist (a row of NaN);
  % panelbrk:invalidOption when g is so large that a weight leaves the range of doubles.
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
  if ~any(jumps > 0)
    weights = ones(size(jumps));
    return;
  end
  jumps = max(jumps, eps * max(jumps));
  weights = 1 ./ jumps .^ opts.AdaptiveExponent;
  if ~all(isfinite(weights) & weights > 0)
    error('panelbrk:invalidOption', ['''AdaptiveExponent'' %g makes the adaptive weights ', ...
          '1/change^%g leave the range of doubles (the changes between the periods'' fits run ', ...
          'from %.3g to %.3g, standardised): use a smaller exponent, or give ''Weights''.'], ...
          opts.AdaptiveExponent, opts.AdaptiveExponent, min(jumps), max(jumps));
  end
end
