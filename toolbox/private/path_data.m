function [ypath, Xpath, scale] = path_data(panel, unitEffects)
  % The data the penalised path sees: the regressors divided by their standard deviations (a
  % constant column by its value), and with unit effects y and X demeaned within each unit
  % first (then the scale is the root mean square of the demeaned column).
  M = panel.M;
  T = panel.T;
  Xpath = panel.X;
  ypath = panel.y;
  if unitEffects
    Xpath = demean_units(Xpath, M, T);
    ypath = demean_units(ypath, M, T);
    scale = sqrt(mean(Xpath .^ 2, 1));
  else
    scale = std(panel.X, 1, 1);
    constant = scale <= 1e-12 * max(abs(panel.X), [], 1);
    scale(constant) = abs(panel.X(1, constant));
  end
  Xpath = Xpath ./ scale;
end
