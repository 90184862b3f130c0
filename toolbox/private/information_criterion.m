function value = information_criterion(name, ssr, numBreaks, model)
  % The criterion of fits with numBreaks breaks and weighted sums of squared residuals ssr
  % (arrays of the same size, or one a scalar); panelbrk_breaks' help gives the formulas and
  % their sources. model has fields N (the observations: M*T unless the panel is unbalanced),
  % K, unitEffects, timeEffects, observedUnits and T (for effect_count) and ssrFloor: an SSR
  % counts as at least ssrFloor, the rounding level of the data's residuals, so that fits
  % differing only by rounding tie and the penalty gives the tie to fewer breaks.
  % model.constantCount (when present): regressors with one coefficient across the regimes.
  N = model.N;
  constantCount = 0;
  if isfield(model, 'constantCount')
    constantCount = model.constantCount;
  end
  p = constantCount + (model.K - constantCount) * (numBreaks + 1) + numBreaks + effect_count(model);
  counted = max(ssr, model.ssrFloor);
  switch name
    case 'bic'
      value = N * log(counted / N) + p * log(N);
    case 'lwz'
      value = N * log(counted ./ (N - p)) + p * 0.299 * log(N) ^ 2.1;
  end
  value(~isfinite(ssr) | isnan(ssr) | N <= p) = Inf;
end
