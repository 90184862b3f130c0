function check_magnitudes(panel, W, names)
  % The estimation forms weighted sums of squares of y and of the standardised regressors (whose
  % squares are about 1 each), and products of those of the regressors with each other:
  % panelbrk:overflow when they would exceed the largest double, panelbrk:underflow when they
  % would fall among the denormals, where they lose their digits. The regressors' weighted
  % Gram, about N times W's scale, must therefore stay within 1e-150 to 1e150. A regressor may
  % have any units (it is standardised exactly), but not values that are themselves denormals:
  % panelbrk:underflow for a column whose largest absolute value is below realmin. names: the
  % regressors' names. Each message says what to rescale; the breaks do not depend on the units
  % of y, X or W.
  N = numel(panel.y);
  weightScale = 1;
  if ~isempty(W)
    weightScale = full(max(sum(abs(W), 2)));   % bounds the size of every eigenvalue of W
  end
  margin = 1e6;                           % room for the sums over periods and units
  % Compared as square roots: the squares themselves may over- or underflow.
  yNorm = norm(panel.y) * sqrt(weightScale);
  gramScale = N * weightScale;
  if yNorm > sqrt(realmax / margin) || gramScale > 1e150
    if gramScale > 1e150
      what = sprintf(['W (its largest row sum of absolute values is %.3g): divide W by a power ', ...
                      'of ten; the breaks and coefficients do not change'], weightScale);
    else
      what = sprintf(['y (its largest absolute value is %.3g): divide y by a power of ten, e.g. ', ...
                      '1e%d; the breaks do not change, and the coefficients scale with y'], ...
                     max(abs(panel.y)), ceil(log10(max(abs(panel.y)))));
    end
    error('panelbrk:overflow', ['The weighted sums of squares overflow double precision because ', ...
          'of the scale of %s.'], what);
  end
  if gramScale < 1e-150
    error('panelbrk:underflow', ['The weighted sums of squares underflow double precision ', ...
          'because of the scale of W (its largest row sum of absolute values is %.3g): ', ...
          'multiply W by a power of ten; the breaks and coefficients do not change.'], weightScale);
  end
  if yNorm > 0 && yNorm < sqrt(realmin * margin)
    error('panelbrk:underflow', ['The weighted sums of squares of y underflow double precision ', ...
          '(y''s largest absolute value is %.3g, W''s scale %.3g): multiply y (or W) by a power ', ...
          'of ten; the breaks do not change, and the coefficients scale with y.'], ...
          max(abs(panel.y)), weightScale);
  end
  largest = max(max(panel.X, [], 1), -min(panel.X, [], 1));   % no copy of X
  k = find(largest > 0 & largest < realmin, 1);
  if ~isempty(k)
    error('panelbrk:underflow', ['Regressor %s (column %d of X) is so small (its largest ', ...
          'absolute value is %.3g) that its values are denormals, which have lost their digits: ', ...
          'multiply it by a power of ten, e.g. 1e300; the breaks do not change, and its ', ...
          'coefficients scale inversely.'], names{k}, k, largest(k));
  end
end
