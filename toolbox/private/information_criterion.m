function value = information_criterion(name, ssr, numBreaks, tables)
  % The criterion of a fit with numBreaks breaks and weighted sum of squared residuals ssr;
  % panelbrk_breaks' help gives the formulas and their sources.
  N = tables.N;
  p = tables.K * (numBreaks + 1) + numBreaks;
  if tables.unitEffects
    p = p + tables.observedUnits;
  end
  switch name
    case 'bic'
      value = N * log(ssr / N) + p * log(N);
    case 'lwz'
      value = N * log(ssr / (N - p)) + p * 0.299 * log(N) ^ 2.1;
  end
  if ~isfinite(ssr) || N <= p
    value = Inf;
  end
end
