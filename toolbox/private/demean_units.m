function A = demean_units(A, M, T, observed, coupling)
  % Every column of A (stacked unit by unit) less its least-squares unit effects: its mean over
  % each unit's observed periods (observed: M x T logical); the rows of pairs not observed hold
  % zeros and keep them. With coupling (concentrate_time_effects: two-way effects on an
  % unbalanced panel, A time-concentrated) the effects solve their normal equations instead,
  % a = Sp*W*(each unit's sum over its periods), and the time effects are concentrated out of
  % what remains again: exact, without iterating.
  C = size(A, 2);
  A3 = reshape(A, T, M, C);
  mask = reshape(observed', T, M);
  if nargin < 5 || isempty(coupling)
    counts = max(sum(mask, 1), 1);
    A = reshape((A3 - sum(A3, 1) ./ counts) .* mask, T * M, C);
    return;
  end
  sums = reshape(sum(A3, 1), M, C);
  if ~isempty(coupling.W)
    sums = coupling.W * sums;
  end
  effects = coupling.Sp * sums;                  % M x C
  A3 = A3 - reshape(effects, 1, M, C) .* mask;
  A = demean_periods(reshape(A3, T * M, C), coupling.timeWeights, observed, M, T);
end
