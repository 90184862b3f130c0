function m = mean_present(A)
  % The mean of each column of A over its finite entries (NaN marks a replication that does
  % not count, e.g. one with the wrong number of breaks).
  m = zeros(1, size(A, 2));
  for c = 1:size(A, 2)
    m(c) = mean(A(isfinite(A(:, c)), c));
  end
end
