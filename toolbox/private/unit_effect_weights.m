function B = unit_effect_weights(W, observed)
  % The normal equations of the unit effects a, B*a = sum_t D_t*W*r_t for residuals r_t of the
  % regressors (D_t: the diagonal of period t's observed units), with
  % B = sum_t D_t*W*D_t = W .* (observed*observed'). Returned factored: B.diagonal (M x 1) when
  % W is [] or diagonal, where a is each unit's weighted mean over its observed periods (a
  % zero for a unit never observed); else B.factor, the Cholesky factor of the dense B (W
  % positive definite on the units observed makes B so), or its pseudo-inverse B.inverse.
  counts = sum(observed, 2);
  if isempty(W)
    B = struct('diagonal', counts);
  elseif nnz(W) == nnz(diag(W))
    B = struct('diagonal', full(diag(W)) .* counts);
  else
    dense = W .* (double(observed) * double(observed'));
    [factor, failed] = chol(dense);
    if failed
      B = struct('inverse', pinv(dense));
    else
      B = struct('factor', factor);
    end
  end
end
