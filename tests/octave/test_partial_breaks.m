function test_partial_breaks()
  % Partial structural change, the toolbox's private pieces: the restricted refit equals weighted
  % least squares on the explicit design (regime dummies for the breaking columns only, one
  % column for each constant regressor, the stacked rows weighted by kron(W, eye(T))), and the
  % alternation of exact dates and restricted refits finds the partition an exhaustive search of
  % the restricted SSR finds, on panels whose breaks are clear.
  here = fileparts(mfilename('fullpath'));
  private = fullfile(here, '..', '..', 'toolbox', 'private');
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() rmdir(folder, 's'));
  copyfile(fullfile(private, 'partial_moments.m'), folder);
  copyfile(fullfile(private, 'partial_refit.m'), folder);
  copyfile(fullfile(private, 'partial_break_dates.m'), folder);
  addpath(folder);
  unpath = onCleanup(@() rmpath(folder));

  %          M   T  constant          starts       weights  seed
  cases = {15  12  [true false]       [1 6]        'none'   61
           12  14  [false true]       [1 5 10]     'dense'  62
           10  10  [true false true]  [1 4 8]      'dense'  63};
  for c = 1:rows(cases)
    [M, T, constant, starts, kind, seed] = cases{c, :};
    [y, X, W] = partial_panel(M, T, numel(constant), constant, starts, kind, seed);
    refit = partial_refit(partial_moments(y, X, W, M, T), starts, constant);
    [coef, ssr] = restricted_fit(y, X, W, M, T, starts, constant);
    assert(max(abs(refit.coef(:) - coef(:))) < 1e-10, 'case %d: coefficients', c);
    assert(abs(refit.ssr - ssr) <= 1e-10 * ssr, 'case %d: SSR %.15g, expected %.15g', c, refit.ssr, ssr);
    assert(all(all(refit.coef(:, constant) == refit.coef(1, constant))), 'case %d: constant columns differ across regimes', c);

    % The dates: the exhaustive search over every partition into m+1 regimes of at least h.
    h = 2;
    m = numel(starts) - 1;
    found = partial_break_dates(y, X, W, M, T, constant, m, h, 1);
    [bestSsr, bestDates] = exhaustive(y, X, W, M, T, constant, m, h);
    assert(isequal(found.dates{m + 1}, bestDates), 'case %d: dates %s, exhaustive %s', c, ...
           mat2str(found.dates{m + 1}), mat2str(bestDates));
    assert(abs(found.ssr(m + 1) - bestSsr) <= 1e-10 * bestSsr, 'case %d: SSR of the dates', c);
    assert(isequal(bestDates, starts(2:end)), 'case %d: the true breaks were not found', c);
    assert(all(diff(found.ssr) <= 0), 'case %d: more breaks fit worse', c);
    printf('case %d: M=%d T=%d constant %s: dates %s in %d rounds, as the exhaustive search\n', ...
           c, M, T, mat2str(constant), mat2str(found.dates{m + 1}), found.rounds(m + 1));
  end
end

function [y, X, W] = partial_panel(M, T, K, constant, starts, kind, seed)
  % Clear breaks in the breaking columns, none in the constant ones.
  randn('state', seed);
  rand('state', seed);
  X = [ones(M * T, 1), randn(M * T, K - 1)];
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  coef = repmat(1 + (1:K), numel(starts), 1);
  for r = 2:numel(starts)
    coef(r, ~constant) = coef(r - 1, ~constant) + 2 * (-1) ^ r;
  end
  periodOfRow = repmat((1:T)', M, 1);
  y = sum(X .* coef(regimeOf(periodOfRow), :), 2) + 0.3 * randn(M * T, 1);
  W = [];
  if strcmp(kind, 'dense')
    A = rand(M) - 0.5;
    W = eye(M) + A * A' / M;
  end
end

function [bestSsr, bestDates] = exhaustive(y, X, W, M, T, constant, m, h)
  [bestSsr, bestDates] = least_ssr_partition(@(dates) restricted_ssr(y, X, W, M, T, ...
                                                                     [1, dates], constant), T, m, h);
end
