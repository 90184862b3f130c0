function [ypath, Xpath, scale] = path_data(panel, unitEffects)
  % The data the penalised path sees: the regressors divided by their standard deviations (a
  % constant column by its value), and with unit effects y and X demeaned within each unit
  % first (then the scale is the root mean square of the demeaned column). The spreads are
  % computed on the columns divided by a power of two near their largest entry (exact), so that
  % their squares cannot overflow or underflow whatever the units of X.
  M = panel.M;
  T = panel.T;
  Xpath = panel.X;
  ypath = panel.y;
  if unitEffects
    Xpath = demean_units(Xpath, M, T);
    ypath = demean_units(ypath, M, T);
    magnitude = power_of_two(Xpath);
    scale = sqrt(mean((Xpath ./ magnitude) .^ 2, 1)) .* magnitude;
  else
    magnitude = power_of_two(panel.X);
    scale = std(panel.X ./ magnitude, 1, 1) .* magnitude;
    constant = scale <= 1e-12 * max(abs(panel.X), [], 1);
    scale(constant) = abs(panel.X(1, constant));
  end
  Xpath = Xpath ./ scale;
end

% For each column the power of two at or above its largest absolute entry (1 for a zero column).
function p = power_of_two(A)
  [~, exponent] = log2(max(abs(A), [], 1));
  p = pow2(exponent);
  p(~(p > 0) | ~isfinite(p)) = 1;
end
