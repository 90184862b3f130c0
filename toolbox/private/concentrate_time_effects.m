function panel = concentrate_time_effects(panel, W)
  % The panel with one free effect per period concentrated out ('TimeEffects'): in every period
  % t, y_t and each column of X_t lose their W-weighted mean over the period's units,
  %   y_t - 1*(u'*y_t)/(1'*u),   u = W*1,
  % the least-squares value of the period's effect for any other coefficients. Each period's
  % effect is a parameter of that period alone, so for any W this is exact (Frisch-Waugh-Lovell
  % in the metric of W): for every coefficient path, the weighted SSR of the transformed data
  % is the SSR of the model with time effects at their best values, and the residuals are that
  % model's. The penalised path, the segment engine's DP, the refits and the scores are then
  % those of the model with time effects. With a balanced panel the transformation is the same
  % in every period, so it commutes with demeaning within units and the unit effects then
  % follow as without time effects (two-way effects, exact). W is symmetric, or [] for the
  % identity; a W with 1'*W*1 = 0 cannot carry time effects (its weighted SSR ignores a shift
  % common to a period) and is refused.
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  if isempty(W)
    u = ones(M, 1);
  else
    u = W * ones(M, 1);
  end
  total = sum(u);
  largest = 1;
  if ~isempty(W)
    largest = max(abs(diag(W)));
  end
  % For a positive semidefinite W, 1'*W*1 is at most M^2 times its largest diagonal entry.
  if ~(total > 1e-10 * M * largest)
    error('panelbrk:degenerateW', ['''TimeEffects'' needs a W whose weights of a period''s ', ...
          'units do not sum to zero (1''*W*1 = %g): with such a W the weighted SSR does not ', ...
          'change when a period''s responses shift together, so the time effects are not ', ...
          'identified; leave out ''TimeEffects'' (W already removes the period means).'], total);
  end
  weights = u / total;
  panel.y = demean_periods(panel.y, weights, M, T, 1);
  panel.X = demean_periods(panel.X, weights, M, T, K);
end

% Every column of A (stacked unit by unit) minus its weighted mean over each period's units;
% the second pass removes what rounding left of the first's mean.
function A = demean_periods(A, weights, M, T, C)
  A3 = reshape(A, T, M, C);
  for pass = 1:2
    means = reshape(reshape(permute(A3, [1 3 2]), T * C, M) * weights, T, 1, C);
    A3 = A3 - means;
  end
  A = reshape(A3, T * M, C);
end
