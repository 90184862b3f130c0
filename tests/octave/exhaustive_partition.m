function [best, bestDates] = exhaustive_partition(y, X, W, M, T, m, h)
  % The least weighted SSR over all partitions of periods 1..T into m+1 regimes of at least h
  % periods, each fitted by least_squares_ssr, and its dates (first periods of regimes 2..m+1);
  % Inf and zeros(1, 0) when there is none. Exact ties go to the earliest dates.
  [best, bestDates] = least_ssr_partition(@(dates) least_squares_ssr(y, X, W, M, T, dates), ...
                                          T, m, h);
end
