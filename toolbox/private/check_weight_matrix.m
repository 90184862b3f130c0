function W = check_weight_matrix(W, panel)
  % The 'W' option checked: [] or a real M x M positive semidefinite matrix of finite weights;
  % a non-symmetric W becomes (W + W')/2 with a warning, and the identity becomes [].
  M = panel.M;
  if isempty(W)
    return;
  end
  if ~isnumeric(W) || ~isreal(W)
    error('panelbrk:invalidOption', 'W must be a real %d x %d matrix (one row and column per unit), or [].', M, M);
  end
  if ~isequal(size(W), [M, M])
    error('panelbrk:sizeMismatch', 'W must be a real %d x %d matrix (one row and column per unit), or [].', M, M);
  end
  W = double(full(W));
  [i, j] = find(~isfinite(W), 1);
  if ~isempty(i)
    error('panelbrk:nonFinite', ['W(%d,%d), the weight between units %s and %s, is %g: ', ...
           'give finite weights.'], i, j, panel.unitLabels{i}, panel.unitLabels{j}, W(i, j));
  end
  if ~isequal(W, W')
    warning('panelbrk:notSymmetric', ['W is not symmetric: using (W + W'')/2, which gives the ', ...
            'same weighted sums of squares.']);
    W = (W + W') / 2;
  end
  eigenvalues = eig(W);
  if min(eigenvalues) < -1e-10 * max(abs(eigenvalues))
    error('panelbrk:notConvex', ['W has a negative eigenvalue (%g): weighted ', ...
          'least squares needs a positive semidefinite W; use a covariance-type matrix.'], ...
          min(eigenvalues));
  end
  if isequal(W, eye(M))
    W = [];
  end
end
