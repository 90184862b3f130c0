function A = demean_periods(A, weights, observed, M, T)
  % Every column of A (stacked unit by unit) minus its weighted mean over each period's observed
  % units (weights: M x T, each period's column summing to 1; observed: M x T logical), on the
  % observed rows; the rows not observed keep their zeros. The second pass removes what rounding
  % left of the first's mean.
  C = size(A, 2);
  A3 = reshape(A, T, M, C);
  weightsByRow = weights';                       % T x M, as A3(:, :, c)
  mask = double(observed');
  for pass = 1:2
    means = sum(A3 .* weightsByRow, 2);          % T x 1 x C
    A3 = (A3 - means) .* mask;
  end
  A = reshape(A3, T * M, C);
end
