function [ypath, Xpath, scale] = path_data(panel, unitEffects, coupling)
  % The data the penalised path sees: the regressors divided by their standard deviations (a
  % constant column by its value), and with unit effects y and X demeaned within each unit
  % first (then the scale is the root mean square of the demeaned column; coupling, for two-way
  % effects on an unbalanced panel, as demean_units takes it). The spreads are
  % computed on the columns divided by a power of two near their largest entry (exact) where
  % their squares could otherwise overflow or underflow, whatever the units of X.
  M = panel.M;
  T = panel.T;
  Xpath = panel.X;
  ypath = panel.y;
  % The spreads are those of the observed rows (the others hold zeros that stay zero).
  if unitEffects
    Xpath = demean_units(Xpath, M, T, panel.observed, coupling);
    ypath = demean_units(ypath, M, T, panel.observed, coupling);
  end
  Xobserved = Xpath;
  if ~all(panel.observed(:))
    Xobserved = Xpath(reshape(panel.observed', [], 1), :);
  end
  % Column by column, so that the only temporary is one column's deviations.
  K = size(Xobserved, 2);
  n = size(Xobserved, 1);
  largest = max(max(Xobserved, [], 1), -min(Xobserved, [], 1));
  magnitude = power_of_two(largest);
  scale = zeros(1, K);
  for k = 1:K
    % A magnitude of 1 (the usual) divides nothing: no copy of the column.
    deviations = Xobserved(:, k);
    if magnitude(k) ~= 1
      deviations = deviations / magnitude(k);
    end
    if ~unitEffects
      % Two passes (the mean, then the squares about it), as std does.
      deviations = deviations - sum(deviations) / n;
    end
    scale(k) = sqrt((deviations' * deviations) / n) * magnitude(k);
  end
  if ~unitEffects
    constant = scale <= 1e-12 * largest;
    scale(constant) = abs(Xobserved(1, constant));
  end
  Xpath = Xpath ./ scale;
end

% For each column the power of two at or above its largest absolute entry, where its squares
% could leave the range of doubles; else 1 (an exact scaling changes no bit of the spread).
function p = power_of_two(largest)
  [~, exponent] = log2(largest);
  p = pow2(exponent);
  p(~(p > 0) | ~isfinite(p) | abs(exponent) < 400) = 1;
end
