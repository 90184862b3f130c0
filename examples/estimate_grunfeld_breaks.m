function breakYears = estimate_grunfeld_breaks()
  % Breaks in the classic investment regression on Grunfeld's data: gross investment of 10 US
  % firms over 1935-1954 on the firms' market value and capital stock (both in thousands, so
  % that the coefficients are of one scale). Prints the years in which the coefficients break
  % and the coefficients of each regime; returns those years.
  %
  % Run from Octave or MATLAB with the built module on the path, from the project root:
  %   addpath('gateway'); addpath('examples'); estimate_grunfeld_breaks;

  here = fileparts(mfilename('fullpath'));
  % Columns: firm, year, inv, value, capital; sorted by firm, then year (unit-major).
  data = dlmread(fullfile(here, 'data', 'grunfeld.csv'), ',', 1, 0);
  firms = unique(data(:, 1));
  years = unique(data(:, 2));
  M = numel(firms);
  T = numel(years);
  y = data(:, 3);
  X = [ones(M * T, 1), data(:, 4) / 1000, data(:, 5) / 1000];
  W = eye(M);

  best = select_breaks(y, X, W, M, T, logspace(0, 3.5, 29));

  fprintf('Grunfeld investment data: %d firms, %d-%d\n', M, years(1), years(end));
  print_regimes(best, T, {'intercept', 'value', 'capital'}, @(t) years(t)');
  breakYears = years(best.breaks)';
end
