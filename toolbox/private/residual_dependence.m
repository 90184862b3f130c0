function cd = residual_dependence(panel, fit, coupling)
  % fit.cd: Pesaran's CD statistic of the fit's residuals (panelbrk_segments' cd task: the
  % O(M T) form on a balanced panel, the pairs over their common periods otherwise), with
  % fields statistic, pValue (two-sided, standard normal), pairs and meanCorrelation. The
  % residuals are those of the refit: y less each period's regime coefficients times X, the
  % unit effects (as the refit profiles them) and time effects (panel already concentrated)
  % taken out.
  M = panel.M;
  T = panel.T;
  period = repmat((1:T)', M, 1);
  residuals = panel.y - sum(panel.X .* fit.refitted(period, :), 2);
  if fit.unitEffects
    residuals = demean_units(residuals, M, T, panel.observed, coupling);
  end
  cd = panelbrk_segments('cd', reshape(residuals, T, M)', panel.observed);
end
