function A = demean_units(A, M, T)
  % Subtracts from every column of A (stacked unit by unit) its mean over each unit's T periods.
  C = size(A, 2);
  A3 = reshape(A, T, M, C);
  A = reshape(A3 - mean(A3, 1), T * M, C);
end
