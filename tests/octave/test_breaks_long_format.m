function test_breaks_long_format()
  % Rows in any order with unit and period identifiers give the very fit of the stacked panel:
  % shuffled rows with string unit names, and rows sorted by period (the order that silently
  % gives wrong breaks when taken as stacked by unit).
  M = 12;
  T = 15;
  [y, X, W] = breaks_panel(M, T, [6, 11], [1, -1; -1, 1], 'Weights', 'dense', 'Seed', 7);
  years = 2000 + (1:T)';
  stacked = panelbrk_breaks(y, X, T, 'W', W, 'PeriodLabels', years);

  names = arrayfun(@(i) sprintf('unit %02d', i), (1:M)', 'UniformOutput', false);
  unit = kron((1:M)', ones(T, 1));
  period = repmat(years, M, 1);
  shuffle = randperm(M * T);
  [~, byPeriod] = sortrows([period, unit]);
  orders = {'shuffled', shuffle; 'sorted by period', byPeriod'};
  for o = 1:size(orders, 1)
    rows = orders{o, 2};
    long = panelbrk_breaks(y(rows), X(rows, :), 'Units', names(unit(rows)), ...
                           'Periods', period(rows), 'W', W);
    what = orders{o, 1};
    assert(isequal(long.breaks, stacked.breaks, [6, 11]), '%s: breaks %s', what, mat2str(long.breaks));
    assert(isequal(long.breakLabels, {'2006', '2011'}), '%s: break labels', what);
    assert(isequal(vertcat(long.regimes.coef), vertcat(stacked.regimes.coef)) && ...
           isequal(vertcat(long.regimes.se), vertcat(stacked.regimes.se)) && ...
           isequal(long.Theta, stacked.Theta) && isequal(long.path, stacked.path), ...
           '%s: the fit differs from the stacked one', what);
    assert(isequal(long.unitLabels, names), '%s: units in sorted order', what);
    % Each row's regime, in the order given: one more than the breaks at or before its year.
    [regime, labels] = panelbrk_regimes(long);
    assert(isequal(regime, 1 + (period(rows) >= 2006) + (period(rows) >= 2011)) && ...
           isequal(labels, {'2001-2005'; '2006-2010'; '2011-2015'}), '%s: regimes of the rows', what);
  end
  assert(isequal(panelbrk_regimes(stacked), 1 + (period >= 2006) + (period >= 2011)), 'stacked regimes');

  % Rows omitted for a NaN have no regime; the others keep theirs.
  gapped = y(shuffle);
  gapped([3, 50]) = NaN;
  omitted = panelbrk_breaks(gapped, X(shuffle, :), 'Units', names(unit(shuffle)), ...
                            'Periods', period(shuffle), 'W', W, 'Missing', 'omit');
  regime = panelbrk_regimes(omitted);
  expected = 1 + sum(period(shuffle) >= 2000 + omitted.breaks, 2);
  expected([3, 50]) = NaN;
  assert(isequaln(regime, expected), 'regimes with omitted rows');
end
