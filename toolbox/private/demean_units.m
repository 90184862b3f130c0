function A = demean_units(A, M, T, observed)
  % Subtracts from every column of A (stacked unit by unit) its mean over each unit's observed
  % periods (observed: M x T logical). The rows of pairs not observed hold zeros and keep them.
  C = size(A, 2);
  A3 = reshape(A, T, M, C);
  mask = reshape(observed', T, M);
  counts = max(sum(mask, 1), 1);
  A = reshape((A3 - sum(A3, 1) ./ counts) .* mask, T * M, C);
end
