function text = p_value_text(res)
  % A test's p-value as a table shows it; at the bootstrap's bound, 1/(draws + 1), or below
  % 0.001, as "< bound": no draw reached the statistic.
  p = res.pValue;
  bound = 0.001;
  if isfield(res, 'replications') && res.replications > 0
    bound = 1 / (res.replications + 1);
  end
  if p <= bound * (1 + 1e-12) || p < 0.001
    text = sprintf('< %.3g', max(bound, 0.001));
  else
    text = sprintf('%.3f', p);
  end
end
