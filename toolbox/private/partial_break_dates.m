function result = partial_break_dates(y, X, W, M, T, constant, maxBreaks, h, threads)
  % The break dates of a partial structural change for m = 0..maxBreaks: the breaking columns
  % of X change at the breaks, the columns marked in constant (logical 1 x K) do not. For a
  % given value gamma of the constant coefficients the exact segment engine finds the best
  % partition of y - X(:, constant)*gamma on the breaking columns; for a given partition the
  % restricted least squares (partial_refit) gives gamma. The two alternate, from each of three
  % starting values of gamma, until a partition repeats (Bai and Perron 2003, J. Appl. Econometrics
  % 18:1-22, section on partial structural change); every step lowers the restricted SSR or
  % keeps it, so the result is a partition no single step improves, not a certified global
  % optimum. Returns numBreaks, ssr ((maxBreaks+1) x 1), dates (cell column, 1 x m each) and
  % rounds (the exact searches run for each m).
  fixed = find(constant);
  breaking = find(~constant);
  moments = partial_moments(y, X, W, M, T);
  pooled = partial_refit(moments, 1, constant);
  unrestricted = panelbrk_segments(y, X, W, T, maxBreaks, h, 'Threads', threads);
  count = maxBreaks + 1;
  result = struct('numBreaks', (0:maxBreaks)', 'ssr', zeros(count, 1), ...
                  'dates', {cell(count, 1)}, 'rounds', zeros(count, 1));
  result.ssr(1) = pooled.ssr;
  result.dates{1} = zeros(1, 0);
  for m = 1:maxBreaks
    % Three starts: the constant coefficients without breaks, at the exact dates of the model
    % with every coefficient breaking, and at the best dates found for m-1 breaks.
    starts = {pooled, partial_refit(moments, [1, unrestricted.dates(m + 1, 1:m)], constant), ...
              partial_refit(moments, [1, result.dates{m}], constant)};
    best = Inf;
    for s = 1:numel(starts)
      if ~all(isfinite(starts{s}.coef(:)))
        continue;
      end
      gamma = starts{s}.coef(1, fixed)';
      seen = zeros(0, m);
      while true
        result.rounds(m + 1) = result.rounds(m + 1) + 1;
        seg = panelbrk_segments(y(:) - X(:, fixed) * gamma, X(:, breaking), W, T, m, h, ...
                                'Threads', threads);
        dates = seg.dates(m + 1, 1:m);
        if any(all(seen == dates, 2)) || any(isnan(dates))
          break;
        end
        seen(end + 1, :) = dates;
        refit = partial_refit(moments, [1, dates], constant);
        if refit.ssr < best
          best = refit.ssr;
          result.dates{m + 1} = dates;
        end
        gamma = refit.coef(1, fixed)';
      end
    end
    result.ssr(m + 1) = best;
  end
end
