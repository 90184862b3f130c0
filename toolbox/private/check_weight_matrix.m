function W = check_weight_matrix(W, panel)
  % The 'W' option checked: [] or a real M x M positive semidefinite matrix of finite weights,
  % dense or sparse. A W that differs from its transpose by more than 1e-10 of its largest entry
  % warns (panelbrk:notSymmetric), as the modules do; W is used as (W + W')/2 either way. The
  % identity becomes []. None of the checks forms a dense copy or an eigendecomposition: a
  % diagonal W is checked on its diagonal, any other by one Cholesky factorisation. The modules
  % take W dense, so a sparse W is returned full.
  M = panel.M;
  if isempty(W) && isnumeric(W)
    W = [];
    return;
  end
  if islogical(W)
    error('panelbrk:invalidOption', ['W is a logical matrix; weights must be numbers: pass ', ...
          'double(W) (a real %d x %d matrix, one row and column per unit).'], M, M);
  end
  if ~isnumeric(W) || ~isreal(W) || ndims(W) > 2
    error('panelbrk:invalidOption', ['W must be a real %d x %d matrix (one row and column per ', ...
          'unit), or []; it was given as a %s%s.'], M, M, complex_note(W), class(W));
  end
  if ~isequal(size(W), [M, M])
    error('panelbrk:sizeMismatch', ['W must be a real %d x %d matrix (one row and column per ', ...
          'unit), or []; it is %d x %d.'], M, M, size(W, 1), size(W, 2));
  end
  % A diagonal W (the identity given explicitly, say) is checked on its diagonal alone.
  if nnz(W) == nnz(diag(W))
    W = check_diagonal(double(full(diag(W))), panel);
    return;
  end
  if ~issparse(W)
    W = double(W);
  end
  [i, j] = find(~isfinite(W), 1);
  if ~isempty(i)
    error('panelbrk:nonFinite', ['W(%d,%d), the weight between units %s and %s, is %g: ', ...
           'give finite weights.'], i, j, panel.unitLabels{i}, panel.unitLabels{j}, full(W(i, j)));
  end
  largest = full(max(abs(W(:))));
  asymmetry = full(max(max(abs(W - W'))));
  if asymmetry > 1e-10 * largest
    warning('panelbrk:notSymmetric', ['W is not symmetric (its entries differ from their ', ...
            'mirror images by up to %.3g of its largest): using (W + W'')/2, which gives the ', ...
            'same weighted sums of squares.'], asymmetry / largest);
  end
  W = (W + W') / 2;
  % Every eigenvalue is at most the largest absolute row sum in size; W + 1e-10 of that times the
  % identity has a Cholesky factor unless W has an eigenvalue below -1e-10 of its scale.
  shift = 1e-10 * full(max(sum(abs(W), 2)));
  if issparse(W)
    [~, failed] = chol(W + shift * speye(M));
  else
    [~, failed] = chol(W + shift * eye(M));
  end
  if failed
    error('panelbrk:notConvex', ['W has a negative eigenvalue (it is not positive ', ...
          'semidefinite): weighted least squares needs a positive semidefinite W; use a ', ...
          'covariance-type matrix, or its nearest positive semidefinite matrix.']);
  end
  W = full(W);
end

function W = check_diagonal(weights, panel)
  unit = find(~isfinite(weights), 1);
  if ~isempty(unit)
    error('panelbrk:nonFinite', ['W(%d,%d), the weight of unit %s, is %g: give finite ', ...
          'weights.'], unit, unit, panel.unitLabels{unit}, weights(unit));
  end
  largest = max(abs(weights));
  if largest == 0
    error('panelbrk:degenerateW', ['W is zero: it gives every residual weight 0, so nothing ', ...
          'can be estimated; pass [] for equal weights.']);
  end
  unit = find(weights < -1e-10 * largest, 1);
  if ~isempty(unit)
    error('panelbrk:notConvex', ['W is diagonal with a negative weight (%g for unit %s): ', ...
          'weighted least squares needs a positive semidefinite W.'], weights(unit), ...
          panel.unitLabels{unit});
  end
  if all(weights == 1)
    W = [];
  else
    W = diag(weights);
  end
end

function text = complex_note(W)
  text = '';
  if isnumeric(W) && ~isreal(W)
    text = 'complex ';
  end
end
