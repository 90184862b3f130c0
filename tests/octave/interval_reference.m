function intervals = interval_reference(y, X, W, observed, dates, constant, h, level)
  % The date intervals (1-based periods, m x 2) by the likelihood-ratio inversion on the
  % observed rows, straightforwardly: each break's date moved over its window with the others
  % held, the SSR of each (restricted_fit: the columns marked constant one coefficient across
  % the regimes), admitted where (SSR - least SSR) / phi <= -2 log(1 - sqrt(level)), phi the
  % unit-clustered scores' noise in the direction of the break's shift over its information
  % (no count of observations enters). y and X stacked unit by unit, M*T rows; W = [] is the
  % identity; observed M x T.
  [M, T] = size(observed);
  if isempty(W)
    W = eye(M);
  end
  keep = reshape(observed', [], 1);
  Wfull = kron((W + W') / 2, eye(T));
  Wo = Wfull(keep, keep);
  period = repmat((1:T)', M, 1);
  unit = kron((1:M)', ones(T, 1));
  period = period(keep);
  unit = unit(keep);
  coef = restricted_fit(y, X, W, M, T, [1, dates], constant, observed);
  yo = y(keep);
  Xo = X(keep, :);
  regime = 1 + sum(period >= dates(:)', 2);
  e = yo - sum(Xo .* coef(regime, :), 2);
  WX = Wo * Xo;
  critical = -2 * log(1 - sqrt(level));
  edges = [1, dates, T + 1];
  intervals = zeros(numel(dates), 2);
  for j = 1:numel(dates)
    a = edges(j);
    last = edges(j + 2) - 1;
    shift = (coef(j + 1, :) - coef(j, :))';
    inside = period >= a & period <= last;
    along = (Xo * shift) .* inside;                 % the shift's direction, window rows
    information = along' * Wo * along;              % sum over t of shift'*A_t*shift
    phi = sum(accumarray(unit, (WX * shift) .* e .* inside, [M, 1]) .^ 2) / information;
    ssr = Inf(1, T);
    for s = a + h:last - h + 1
      moved = dates;
      moved(j) = s;
      [~, ssr(s)] = restricted_fit(y, X, W, M, T, [1, moved], constant, observed);
    end
    admitted = find((ssr - min(ssr)) / phi <= critical);
    intervals(j, :) = [min([admitted, dates(j)]), max([admitted, dates(j)])];
  end
end
