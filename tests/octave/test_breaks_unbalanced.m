function test_breaks_unbalanced()
  % Unbalanced panels: a missing (unit, period) pair weighs nothing. The refit, its SSR, its
  % clustered standard errors and the criterion equal weighted least squares computed directly
  % on the observed rows alone, each period weighted by W(obs, obs) (an explicit block-diagonal
  % weight, one block per period; with unit effects a dummy per unit, for any W); 'Missing', 'omit' is deleting the rows with a NaN by hand;
  % the Produc panel with three rows deleted still dates its breaks.
  steps = [0.8, -0.8; -0.8, 0.8];
  cases = {
    % label                     M   T   options of breaks_panel                 unit effects  dropped rows
    'identity W',               20, 16, {'Seed', 2},                            false,        [3, 40, 41, 77, 200, 319]
    'dense W',                  15, 14, {'Weights', 'dense', 'Seed', 5},        false,        [1, 2, 30, 99, 150, 151, 210]
    'diagonal W, unit effects', 20, 16, {'Weights', 'diagonal', 'Seed', 4, 'UnitEffects', true}, true, [5, 6, 7, 100, 260]
    'dense W, unit effects',    15, 14, {'Weights', 'dense', 'Seed', 6, 'UnitEffects', true}, true, [1, 2, 3, 30, 99, 150, 151, 210]
  };
  for c = 1:size(cases, 1)
    [label, M, T, panelOptions, unitEffects, dropped] = cases{c, :};
    [y, X, W] = breaks_panel(M, T, [5, 11], steps, panelOptions{:});
    units = kron((1:M)', ones(T, 1));
    periods = repmat((1:T)', M, 1);
    keep = setdiff(1:M * T, dropped);
    % The rows in a shuffled order: the fit must not depend on it.
    keep = keep(randperm_fixed(numel(keep)));
    fit = panelbrk_breaks(y(keep), X(keep, :), 'Units', units(keep), 'Periods', periods(keep), ...
                          'W', W, 'UnitEffects', unitEffects);
    assert(fit.N == M * T - numel(dropped), '%s: fit.N is %d', label, fit.N);
    assert(isequal(size(fit.observed), [M, T]) && nnz(~fit.observed) == numel(dropped), ...
           '%s: fit.observed', label);
    assert(numel(fit.breaks) == 2, '%s: expected two breaks, got %s', label, mat2str(fit.breaks));
    [coef, se, ssr] = observed_rows_fit(y(keep), X(keep, :), units(keep), periods(keep), W, ...
                                        fit.breaks, unitEffects);
    assert(max_abs(vertcat(fit.regimes.coef) - coef) < 1e-9, '%s: coefficients', label);
    assert(abs(fit.ssr - ssr) <= 1e-10 * ssr, '%s: weighted SSR %.15g, expected %.15g', ...
           label, fit.ssr, ssr);
    assert(max_abs(vertcat(fit.regimes.se) - se) < 1e-9, '%s: standard errors', label);
    % Clustered by period and the classical covariance, on the same rows.
    for seType = {'period', 'classical'}
      other = panelbrk_breaks(y(keep), X(keep, :), 'Units', units(keep), 'Periods', periods(keep), ...
                              'W', W, 'UnitEffects', unitEffects, 'Dates', fit.breaks, 'SE', seType{1});
      [~, otherSe] = observed_rows_fit(y(keep), X(keep, :), units(keep), periods(keep), W, ...
                                       fit.breaks, unitEffects, seType{1});
      assert(max_abs(vertcat(other.regimes.se) - otherSe) < 1e-9, '%s: %s standard errors', ...
             label, seType{1});
    end
    N = numel(keep);
    p = size(X, 2) * 3 + 2 + unitEffects * M;
    assert(abs(fit.criterion - (N * log(ssr / N) + p * log(N))) < 1e-8 * abs(fit.criterion), ...
           '%s: the criterion counts N = %d observations', label, N);
  end

  omit_equals_deletion();
  produc_with_gaps();
end

% A NaN in y or X, dropped by 'Missing', 'omit', in both layouts, gives the fit of the panel
% with those rows deleted by hand, and fit.omitted names them.
function omit_equals_deletion()
  M = 12;
  T = 10;
  [y, X] = breaks_panel(M, T, 6, [1, -1], 'Seed', 7);
  units = kron((1:M)', ones(T, 1));
  years = repmat(2000 + (1:T)', M, 1);
  holes = [4, 25, 26, 90];
  withNaN = y;
  withNaN(holes(1:2)) = NaN;
  XwithNaN = X;
  XwithNaN(holes(3:4), 2) = NaN;
  keep = setdiff(1:M * T, holes);
  byHand = panelbrk_breaks(y(keep), X(keep, :), 'Units', units(keep), 'Periods', years(keep));
  long = panelbrk_breaks(withNaN, XwithNaN, 'Units', units, 'Periods', years, 'Missing', 'omit');
  stacked = panelbrk_breaks(withNaN, XwithNaN, T, 'Missing', 'omit', 'PeriodLabels', 2001:2010);
  for fit = {long, stacked}
    fit = fit{1};
    assert(isequal(fit.breaks, byHand.breaks) && isequal(fit.ssr, byHand.ssr) && ...
           isequal(vertcat(fit.regimes.coef), vertcat(byHand.regimes.coef)) && ...
           isequal(vertcat(fit.regimes.se), vertcat(byHand.regimes.se)) && ...
           isequal(fit.path.lambda, byHand.path.lambda) && isequal(fit.criterion, byHand.criterion) && ...
           isequal(fit.observed, byHand.observed), ...
           '''Missing'', ''omit'' must give the fit of the rows deleted by hand');
    assert(fit.omitted.count == 4 && isequal(fit.omitted.rows(:)', holes), 'fit.omitted.rows');
    assert(isequal(fit.omitted.units(:)', {'1', '3', '3', '9'}) && ...
           isequal(fit.omitted.periods(:)', {'2004', '2005', '2006', '2010'}), ...
           'fit.omitted names the units and periods of the rows dropped');
  end
  assert(byHand.omitted.count == 0 && isempty(byHand.omitted.rows), 'nothing omitted by hand');
  text = panelbrk_summary(long);
  assert(~isempty(strfind(text, '116 of 120 (unit, period) pairs observed')) && ...
         ~isempty(strfind(text, '4 rows with a NaN omitted')), 'the summary tells of the gaps');
end

% Produc (48 states, 1970-1986) with three rows deleted: fitted, 813 observations, and the
% breaks of the complete panel.
function produc_with_gaps()
  here = fileparts(mfilename('fullpath'));
  data = panelbrk_read(fullfile(here, '..', '..', 'examples', 'data', 'produc.csv'));
  N = numel(data.gsp);
  X = [ones(N, 1), log(data.pcap), log(data.pc), log(data.emp), data.unemp];
  y = log(data.gsp);
  complete = panelbrk_breaks(y, X, 'Units', data.state, 'Periods', data.year);
  keep = setdiff(1:N, [5, 300, 700]);
  gaps = panelbrk_breaks(y(keep), X(keep, :), 'Units', data.state(keep), 'Periods', data.year(keep));
  assert(gaps.N == 813 && gaps.M == 48 && gaps.T == 17, 'Produc with gaps: the panel''s sizes');
  assert(~isempty(gaps.breaks) && isequal(gaps.breakLabels, complete.breakLabels), ...
         'Produc with three rows deleted dates %s, the complete panel %s', ...
         strjoin(gaps.breakLabels, ', '), strjoin(complete.breakLabels, ', '));
end

% Weighted least squares on the observed rows alone: one block of regressors per regime, a
% dummy per unit with unit effects, and the weight W(obs, obs) of each period's observed units;
% standard errors clustered by unit (or by period) with the factor G/(G-1)*(N-1)/(N-P), or
% classical, SSR/(N-P-M) * inv(H) with M the units when there are unit effects.
function [coef, se, ssr] = observed_rows_fit(y, X, units, periods, W, breaks, unitEffects, seType)
  if nargin < 8
    seType = 'unit';
  end
  [~, order] = sortrows([periods, units]);   % period by period
  y = y(order);
  X = X(order, :);
  units = units(order);
  periods = periods(order);
  N = numel(y);
  K = size(X, 2);
  R = numel(breaks) + 1;
  regime = 1 + sum(periods >= breaks, 2);
  Z = zeros(N, K * R);
  for n = 1:N
    Z(n, (regime(n) - 1) * K + (1:K)) = X(n, :);
  end
  Omega = zeros(N);
  for t = unique(periods)'
    rows = find(periods == t);
    if isempty(W)
      Omega(rows, rows) = eye(numel(rows));
    else
      Omega(rows, rows) = W(units(rows), units(rows));
    end
  end
  design = Z;
  if unitEffects
    design = [Z, double(units == unique(units)')];
  end
  H = design' * Omega * design;
  beta = H \ (design' * Omega * y);
  e = y - design * beta;
  ssr = e' * Omega * e;
  % The clusters' scores of every column; the regime block of the sandwich is the covariance
  % of the regime coefficients (by partitioned inversion, that of the profiled regressors).
  bread = inv(H);
  P = K * R;
  if strcmp(seType, 'classical')
    V = ssr / (N - P - unitEffects * numel(unique(units))) * bread;
  else
    clusterOf = units;
    if strcmp(seType, 'period')
      clusterOf = periods;
    end
    clusters = unique(clusterOf);
    G = numel(clusters);
    scores = zeros(G, size(design, 2));
    weighted = (Omega * design) .* e;
    for g = 1:G
      scores(g, :) = sum(weighted(clusterOf == clusters(g), :), 1);
    end
    V = G / (G - 1) * (N - 1) / (N - P) * bread * (scores' * scores) * bread;
  end
  coef = reshape(beta(1:P), K, R)';
  se = reshape(sqrt(diag(V(1:P, 1:P))), K, R)';
end

% A fixed permutation of 1..n, the same in MATLAB and Octave.
function order = randperm_fixed(n)
  [~, order] = sort(mod((1:n) * 7919, n + 1));
end

function m = max_abs(A)
  m = max(abs(A(:)));
end
