function [W, WX] = check_weight_matrix(W, panel, opts)
  % The 'W' option checked: [] or a real M x M positive semidefinite matrix of finite weights,
  % dense or sparse. A W that differs from its transpose by more than 1e-10 of its largest entry
  % warns (panelbrk:notSymmetric), as the modules do; W is used as (W + W')/2 either way. The
  % identity becomes []. None of the checks forms an eigendecomposition: a diagonal W is
  % checked on its diagonal, a diagonally dominant one on its row sums, any other by one
  % Cholesky factorisation (sparse, in a fill-reducing order, for a sparse W; none for the
  % spatial-error weight A'*A, positive semidefinite as built). A sparse W stays sparse (the
  % modules read its stored entries) and a diagonal one is returned sparse. Last,
  % panelbrk:degenerateW when W leaves regressors unidentified that are not collinear themselves
  % (see check_weight_rank). WX is W times the regressors with its rows period-major (period
  % by period, unit fastest), which the refit reuses; [] for W = [].
  W = checked_weights(W, panel, isfield(opts, 'spatialRho') && ~isempty(opts.spatialRho));
  WX = [];
  if ~isempty(W)
    WX = check_weight_rank(W, panel, opts);
  end
end

function W = checked_weights(W, panel, factored)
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
  % The spatial-error weight A'*A ('SpatialWeights') is finite, symmetric and positive
  % semidefinite as built: nothing to check or symmetrise.
  if factored
    return;
  end
  if ~issparse(W)
    W = double(W);
  end
  % Over the stored entries only: ~isfinite of a sparse W would be true at every zero. A dense
  % W is searched for the entry only when it has one (listing every entry costs three copies).
  i = [];
  if issparse(W) || ~all(isfinite(W(:)))
    [i, j, v] = find(W);
    bad = find(~isfinite(v), 1);
    i = i(bad);
    j = j(bad);
  end
  if ~isempty(i)
    error('panelbrk:nonFinite', ['W(%d,%d), the weight between units %s and %s, is %g: ', ...
           'give finite weights.'], i, j, panel.unitLabels{i}, panel.unitLabels{j}, full(W(i, j)));
  end
  % An exactly symmetric W (the usual case) needs one transpose and one comparison.
  Wt = W';
  if ~isequal(W, Wt)
    largest = full(max(abs(W(:))));
    asymmetry = full(max(max(abs(W - Wt))));
    if asymmetry > 1e-10 * largest
      warning('panelbrk:notSymmetric', ['W is not symmetric (its entries differ from their ', ...
              'mirror images by up to %.3g of its largest): using (W + W'')/2, which gives ', ...
              'the same weighted sums of squares.'], asymmetry / largest);
    end
    W = (W + Wt) / 2;
  end
  clear Wt;
  % A W whose diagonal dominates its rows is positive semidefinite (Gershgorin's circles lie
  % right of zero): no factorisation. Otherwise, as every eigenvalue is at most the largest
  % absolute row sum in size, W + 1e-10 of that times the identity has a Cholesky factor unless
  % W has an eigenvalue below -1e-10 of its scale.
  rowSums = full(sum(abs(W), 2));
  weights = full(diag(W));
  if any(weights < rowSums - abs(weights))
    shift = 1e-10 * max(rowSums);
    if issparse(W)
      [~, failed, ~] = chol(W + shift * speye(M));   % with a fill-reducing order
    else
      [~, failed] = chol(W + shift * eye(M));
    end
    if failed
      error('panelbrk:notConvex', ['W has a negative eigenvalue (it is not positive ', ...
            'semidefinite): weighted least squares needs a positive semidefinite W; use a ', ...
            'covariance-type matrix, or its nearest positive semidefinite matrix.']);
    end
  end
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
    W = spdiags(weights, 0, numel(weights), numel(weights));
  end
end

% The regressors' Gram X'*W*X over the whole panel (profiled over the unit effects when there are
% any) and, for adaptive weights, X_t'*W*X_t of every period, against the same without W: a
% singular one whose unweighted counterpart is not is W's doing (a W of low rank, or a centring
% W that removes an intercept), not the regressors'. Costs one product of W with X.
function WX = check_weight_rank(W, panel, opts)
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  % Columns whose squares could leave the range of doubles are scaled by powers of two (exact).
  [~, exponent] = log2(max(max(panel.X, [], 1), -min(panel.X, [], 1)));
  exponent(abs(exponent) < 400 | ~isfinite(exponent)) = 0;
  scaled = any(exponent ~= 0);
  Xp = permute(reshape(panel.X, T, M, K), [2 1 3]);   % M x T x K
  if scaled
    Xp = Xp ./ reshape(pow2(exponent), 1, 1, K);
  end
  factor = [];
  if isfield(opts, 'spatialFactor')
    factor = opts.spatialFactor;
  end
  WXp = reshape(weight_times(W, reshape(Xp, M, T * K), factor), M, T, K);
  % Unscaled (exactly: the scales are powers of two), period-major, for the refit.
  WX = reshape(WXp, M * T, K);
  if scaled
    WX = WX .* pow2(exponent);
  end
  weighted = zeros(K, K, T);
  plain = zeros(K, K, T);
  for t = 1:T
    Xt = reshape(Xp(:, t, :), M, K);
    weighted(:, :, t) = Xt' * reshape(WXp(:, t, :), M, K);
    plain(:, :, t) = Xt' * Xt;
  end
  wholeWeighted = sum(weighted, 3);
  wholePlain = sum(plain, 3);
  if opts.UnitEffects
    % Each unit's means over its observed periods (the rows of the others hold zeros).
    unitSums = reshape(sum(Xp, 2), M, K);
    unitMeans = unitSums ./ max(sum(panel.observed, 2), 1);
    wholeWeighted = wholeWeighted - unitMeans' * reshape(sum(WXp, 2), M, K);
    wholePlain = wholePlain - unitMeans' * unitSums;
  end
  if singular(wholeWeighted) && ~singular(wholePlain)
    blame_w(W, 'over the whole panel');
  end
  % Only adaptive weights fit each period alone (panelbrk_test has no 'Weights').
  if ~isfield(opts, 'Weights') || ~(ischar(opts.Weights) || isa(opts.Weights, 'string'))
    return;
  end
  for t = 1:T
    if singular(weighted(:, :, t)) && ~singular(plain(:, :, t))
      blame_w(W, sprintf('within period %s', panel.periodLabels{t}));
    end
  end
end

function s = singular(G)
  G = (G + G') / 2;
  s = ~(rcond(G) >= 1e-12);
end

function blame_w(W, where)
  M = size(W, 1);
  if norm(W * ones(M, 1)) <= 1e-10 * max(sum(abs(W), 2)) * sqrt(M)
    why = ['W sends a constant to zero (it centres the units), so it removes an intercept ', ...
           'and any regressor constant across units: drop those columns, or use a W that keeps ', ...
           'constants'];
  else
    why = ['X''*W*X is singular although X''*X is not: W gives (next to) no weight to the ', ...
           'directions the regressors take across the units, as a W of low rank does; use a ', ...
           'W of full rank'];
  end
  error('panelbrk:degenerateW', 'With this W the regressors are not identified %s: %s.', where, why);
end

function text = complex_note(W)
  text = '';
  if isnumeric(W) && ~isreal(W)
    text = 'complex ';
  end
end
