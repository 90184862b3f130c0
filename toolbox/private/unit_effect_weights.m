function B = unit_effect_weights(W, observed)
  % The normal equations of the unit effects a, B*a = sum_t D_t*W*r_t for residuals r_t of the
  % regressors (D_t: the diagonal of period t's observed units), with
  % B = sum_t D_t*W*D_t = W .* (observed*observed'). Returned factored: B.diagonal (M x 1) when
  % W is [] or diagonal, where a is each unit's weighted mean over its observed periods (a
  % zero for a unit never observed); else B.factor, the Cholesky factor of B (sparse for a
  % sparse W, formed on its stored entries; W
  % positive definite on the units observed makes B so), or its pseudo-inverse B.inverse.
  counts = sum(observed, 2);
  if isempty(W)
    B = struct('diagonal', counts);
  elseif nnz(W) == nnz(diag(W))
    B = struct('diagonal', full(diag(W)) .* counts);
  elseif issparse(W)
    % On W's stored entries only: B(i, j) = W(i, j) times the periods both units are observed.
    [i, j, v] = find(W);
    shared = sum(observed(i, :) & observed(j, :), 2);
    B = sparse(i, j, v .* shared, size(W, 1), size(W, 2));
    [factor, failed] = chol(B);
    if failed
      B = struct('inverse', pinv(full(B)));
    else
      B = struct('factor', factor);
    end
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
