function check_magnitudes(panel, W)
  % The estimation forms weighted sums of squares of y (and of the standardised regressors,
  % whose squares are about 1 each): panelbrk:overflow when they would exceed the largest
  % double, panelbrk:underflow when those of a non-zero y would fall among the denormals, where
  % they lose their digits. Each message says what to rescale; the breaks do not depend on the
  % units of y, X or W.
  N = numel(panel.y);
  weightScale = 1;
  if ~isempty(W)
    weightScale = max(sum(abs(W), 2));   % bounds the size of every eigenvalue of W
  end
  margin = 1e6;                           % room for the sums over periods and units
  % Compared as square roots: the squares themselves may over- or underflow.
  yNorm = norm(panel.y) * sqrt(weightScale);
  if yNorm > sqrt(realmax / margin) || N * weightScale > realmax / margin
    if N * weightScale > realmax / margin
      what = sprintf('W (its largest row sum of absolute values is %.3g): divide W by a power of ten', ...
                     weightScale);
    else
      what = sprintf('y (its largest absolute value is %.3g): divide y by a power of ten, e.g. 1e%d', ...
                     max(abs(panel.y)), ceil(log10(max(abs(panel.y)))));
    end
    error('panelbrk:overflow', ['The weighted sums of squares overflow double precision because ', ...
          'of the scale of %s; the breaks do not change, and the coefficients scale with y.'], what);
  end
  if yNorm > 0 && yNorm < sqrt(realmin * margin)
    error('panelbrk:underflow', ['The weighted sums of squares of y underflow double precision ', ...
          '(y''s largest absolute value is %.3g, W''s scale %.3g): multiply y (or W) by a power ', ...
          'of ten; the breaks do not change, and the coefficients scale with y.'], ...
          max(abs(panel.y)), weightScale);
  end
end
