function test_breaks_sparse()
  % A sparse W gives the fit (with its date intervals) and the tests of full(W); 'SpatialWeights' with 'SpatialRho' gives the fit of the
  % explicitly built (I - rho*Ws)'*(I - rho*Ws); without 'SpatialRho' rho maximises the
  % concentrated likelihood of the no-break residuals (checked against a grid search); and the
  % bad inputs of sparse and spatial weights are refused by name.
  M = 40;
  T = 12;
  Ws = ring_neighbours(M);
  rho = 0.45;
  [y, X] = spatial_panel(M, T, Ws, rho, [5, 9]);
  A = speye(M) - rho * Ws;
  Wsparse = A' * A;
  Wsparse = (Wsparse + Wsparse') / 2;

  full_fit = panelbrk_breaks(y, X, T, 'W', full(Wsparse));
  sparse_fit = panelbrk_breaks(y, X, T, 'W', Wsparse);
  same_fit(sparse_fit, full_fit, 'sparse W against full(W)');
  spatial = panelbrk_breaks(y, X, T, 'SpatialWeights', Ws, 'SpatialRho', rho);
  same_fit(spatial, full_fit, 'SpatialWeights and SpatialRho against the explicit weight');
  assert(spatial.spatialRho == rho && strcmp(spatial.spatialRhoMethod, 'given'));
  % The tests read a sparse W as its full form.
  for options = {{}, {'Test', 'known', 'Dates', [5, 9]}}
    sparse_test = panelbrk_test(y, X, T, 'W', Wsparse, 'Seed', 2, 'Replications', 99, options{1}{:});
    full_test = panelbrk_test(y, X, T, 'W', full(Wsparse), 'Seed', 2, 'Replications', 99, options{1}{:});
    assert(abs(sparse_test.statistic - full_test.statistic) <= 1e-9 * full_test.statistic && ...
           sparse_test.pValue == full_test.pValue && isequal(sparse_test.dates, full_test.dates), ...
           '%s test: sparse W %.12g (p %g), full %.12g (p %g)', sparse_test.test, ...
           sparse_test.statistic, sparse_test.pValue, full_test.statistic, full_test.pValue);
  end
  unit_fit = panelbrk_breaks(y, X(:, 2), T, 'W', Wsparse, 'UnitEffects', true, 'SE', 'classical');
  unit_full = panelbrk_breaks(y, X(:, 2), T, 'W', full(Wsparse), 'UnitEffects', true, ...
                              'SE', 'classical');
  same_fit(unit_fit, unit_full, 'sparse W with unit effects');
  % An identity or diagonal W given sparse is the same as given full.
  same_fit(panelbrk_breaks(y, X, T, 'W', speye(M)), panelbrk_breaks(y, X, T), 'speye(M)');
  d = 1 + mod(1:M, 3)';
  same_fit(panelbrk_breaks(y, X, T, 'W', spdiags(d, 0, M, M)), ...
           panelbrk_breaks(y, X, T, 'W', diag(d)), 'sparse diagonal W');

  % rho by maximum likelihood: the grid's best point on the same residuals, within its step.
  estimated = panelbrk_breaks(y, X, T, 'SpatialWeights', Ws);
  assert(strcmp(estimated.spatialRhoMethod, 'eig'));
  grid = linspace(-0.99, 0.99, 1981);
  e = reshape(y - X * (X \ y), T, M)';
  lambda = eig(full(Ws));
  loglik = arrayfun(@(r) T * real(sum(log(1 - r * lambda))) - M * T / 2 * ...
                    log(sum(sum((e - r * (Ws * e)) .^ 2)) / (M * T)), grid);
  [~, best] = max(loglik);
  assert(abs(estimated.spatialRho - grid(best)) <= 1e-3, 'rho %.6g, grid %.6g', ...
         estimated.spatialRho, grid(best));
  assert(abs(estimated.spatialRho - rho) < 0.15, 'rho %.3g far from %.3g', estimated.spatialRho, rho);

  % A directed acyclic network (Ws nilpotent, every eigenvalue 0): det(I - rho*Ws) = 1, every
  % rho is admissible, and the likelihood is largest at the least-squares rho of e_t on
  % Ws*e_t; the grid's best point on a wide range, within its step. Its units in a shuffled
  % order too (then eig no longer returns exact zeros).
  rand('state', 4);
  shuffled = randperm(M);
  for order = {1:M, shuffled}
    directed = triu(rand(M), 1) * 3;
    directed = directed(order{1}, order{1});
    acyclic = panelbrk_breaks(y, X, T, 'SpatialWeights', directed);
    assert(strcmp(acyclic.spatialRhoMethod, 'acyclic'), 'method %s', acyclic.spatialRhoMethod);
    grid = linspace(-2, 2, 40001);
    objective = arrayfun(@(r) sum(sum((e - r * (directed * e)) .^ 2)), grid);
    [~, best] = min(objective);
    assert(abs(acyclic.spatialRho - grid(best)) <= 1e-4, 'acyclic rho %.6g, grid %.6g', ...
           acyclic.spatialRho, grid(best));
    given = panelbrk_breaks(y, X, T, 'SpatialWeights', directed, 'SpatialRho', -40);
    assert(given.spatialRho == -40);
  end

  % Bad inputs, each before estimation; a rho out of range is told the range that is used.
  complete = (ones(M) - eye(M)) / (M - 1);   % eigenvalues 1 and -1/(M-1): rho in (-39, 1)
  Wnan = Wsparse;
  Wnan(3, 4) = NaN;
  Wnan(4, 3) = NaN;
  negative = Ws;
  negative(2, 5) = -0.1;
  bad = {
    'W of the wrong size',          {'W', speye(M + 1)},                         'panelbrk:sizeMismatch',  'it is 41 x 41'
    'sparse W with NaN',            {'W', Wnan},                                 'panelbrk:nonFinite',     'W(4,3)'
    'Ws not square',                {'SpatialWeights', Ws(:, 1:end - 1)},        'panelbrk:sizeMismatch',  'must be square'
    'Ws of the wrong size',         {'SpatialWeights', speye(M + 2)},            'panelbrk:sizeMismatch',  'it is 42 x 42'
    'Ws with a negative entry',     {'SpatialWeights', negative},                'panelbrk:negative',      'must not be negative'
    'rho at 1/lambda_max',          {'SpatialWeights', Ws, 'SpatialRho', 1},     'panelbrk:invalidOption', 'in (-1, 1)'
    'rho below 1/lambda_min',       {'SpatialWeights', Ws, 'SpatialRho', -1.5},  'panelbrk:invalidOption', 'in (-1, 1)'
    'rho above 1, complete Ws',     {'SpatialWeights', complete, 'SpatialRho', 5}, 'panelbrk:invalidOption', 'in (-39, 1)'
    'rho below -39, complete Ws',   {'SpatialWeights', complete, 'SpatialRho', -50}, 'panelbrk:invalidOption', 'in (-39, 1)'
    'rho not a number',             {'SpatialWeights', Ws, 'SpatialRho', 'a'},   'panelbrk:invalidOption', 'given a char'
    'rho infinite, acyclic Ws',     {'SpatialWeights', triu(ones(M), 1), 'SpatialRho', Inf}, 'panelbrk:invalidOption', 'no cycle'
    'Ws zero, rho estimated',       {'SpatialWeights', sparse(M, M)},            'panelbrk:invalidOption', '''SpatialWeights'' is zero: no unit has a neighbour'
    'W and Ws both',                {'W', Wsparse, 'SpatialWeights', Ws},        'panelbrk:invalidOption', 'not both'
    'rho without Ws',               {'SpatialRho', 0.3},                         'panelbrk:invalidOption', 'needs ''SpatialWeights'''
    'indefinite sparse W',          {'W', Ws + Ws'},                             'panelbrk:notConvex',     'positive semidefinite'
  };
  for c = 1:size(bad, 1)
    [label, options, identifier, fragment] = bad{c, :};
    try
      panelbrk_breaks(y, X, T, options{:});
      error('test:noError', '%s: no error', label);
    catch err
      assert(strcmp(err.identifier, identifier) && ~isempty(strfind(err.message, fragment)), ...
             '%s: %s (%s)', label, err.identifier, err.message);
    end
  end
  % A zero Ws with a rho given is the identity weight, as it always was.
  same_fit(panelbrk_breaks(y, X, T, 'SpatialWeights', zeros(M), 'SpatialRho', 0.5), ...
           panelbrk_breaks(y, X, T), 'zero Ws with rho given');
  % Within that range a rho below -1 is accepted.
  assert(panelbrk_breaks(y, X, T, 'SpatialWeights', complete, 'SpatialRho', -5).spatialRho == -5);
  disp('test_breaks_sparse passed');
end

function Ws = ring_neighbours(M)
  % Row-normalised: each unit's two neighbours on a ring, weight 1/2 each (eigenvalues in [-1, 1]).
  i = [(1:M)'; (1:M)'];
  j = [mod((1:M)', M) + 1; mod((1:M)' - 2, M) + 1];
  Ws = sparse(i, j, 0.5, M, M);
end

function [y, X] = spatial_panel(M, T, Ws, rho, starts)
  % Two regressors (an intercept and a normal draw), coefficients that break at the given first
  % periods, spatial-error disturbances e_t = (I - rho*Ws) \ u_t; fixed draws.
  state = rand('state');
  randn('state', 7);
  x = randn(M * T, 1);
  u = randn(M, T) * 0.5;
  randn('state', state(1));
  X = [ones(M * T, 1), x];
  beta = repmat([1, 1], T, 1);
  beta(starts(1):end, :) = beta(starts(1):end, :) + [1.5, -1.5];
  beta(starts(2):end, :) = beta(starts(2):end, :) + [-1.5, 1.5];
  e = (speye(M) - rho * Ws) \ u;                    % M x T
  period = repmat((1:T)', M, 1);
  y = sum(X .* beta(period, :), 2) + reshape(e', [], 1);
end

function same_fit(a, b, label)
  assert(isequal(a.breaks, b.breaks), '%s: breaks %s and %s', label, mat2str(a.breaks), ...
         mat2str(b.breaks));
  assert(max_abs(vertcat(a.regimes.coef) - vertcat(b.regimes.coef)) < 1e-9, '%s: coef', label);
  assert(max_abs(vertcat(a.regimes.se) - vertcat(b.regimes.se)) < 1e-9, '%s: se', label);
  assert(isequal(a.intervals, b.intervals), '%s: intervals %s and %s', label, ...
         mat2str(a.intervals), mat2str(b.intervals));
  assert(abs(a.ssr - b.ssr) <= 1e-10 * b.ssr, '%s: ssr %.15g and %.15g', label, a.ssr, b.ssr);
  assert(abs(a.criterion - b.criterion) <= 1e-9 * abs(b.criterion), '%s: criterion', label);
end

function v = max_abs(A)
  v = max(abs(A(:)));
end
