function [explained, beta] = segment_fit(tables, first, last)
  % Least squares on the periods first..last alone (no unit effects): the coefficients and the
  % part of the weighted sum of squares of y they explain, b'*inv(A)*b; -Inf and NaN when the
  % segment's regressors are (numerically) collinear, so that the fit is not identified.
  A = tables.cumA(:, :, last + 1) - tables.cumA(:, :, first);
  b = tables.cumb(:, last + 1) - tables.cumb(:, first);
  [U, failed] = chol(A);
  pivots = diag(U);
  if failed || min(pivots) <= 1e-6 * max(pivots)
    explained = -Inf;
    beta = NaN(tables.K, 1);
    return;
  end
  z = U' \ b;
  explained = z' * z;
  beta = U \ z;
end
