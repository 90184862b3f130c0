function A = demean_units(A, M, T, observed, coupling)
  % Every column of A (stacked unit by unit) less its least-squares unit effects: its mean over
  % each unit's observed periods (observed: M x T logical); the rows of pairs not observed hold
  % zeros and keep them. With coupling (concentrate_time_effects: two-way effects on an
  % unbalanced panel, A time-concentrated) the effects solve their normal equations instead,
  % S*a = sum_t D_t*W*A_t, and the time effects are concentrated out of what remains again:
  % exact, without iterating.
  C = size(A, 2);
  A3 = reshape(A, T, M, C);
  mask = reshape(observed', T, M);
  if nargin < 5 || isempty(coupling)
    counts = max(sum(mask, 1), 1);
    A = reshape((A3 - sum(A3, 1) ./ counts) .* mask, T * M, C);
    return;
  end
  if isempty(coupling.W)
    sums = reshape(sum(A3, 1), M, C);
  else
    % sum_t D_t*W*A_t: W applied within each period, then the units not observed dropped.
    byUnit = reshape(permute(A3, [2 1 3]), M, T * C);
    weighted = (coupling.W * byUnit) .* repmat(double(observed), 1, C);
    sums = reshape(sum(reshape(weighted, M, T, C), 2), M, C);
  end
  effects = solve_unit_effects(coupling.effectWeights, sums);   % M x C
  A3 = A3 - reshape(effects, 1, M, C) .* mask;
  A = demean_periods(reshape(A3, T * M, C), coupling.timeWeights, observed, M, T);
end
