function fit = grunfeld_breaks(figureDir)
  % Breaks in the classic investment regression on Grunfeld's data: gross investment of 10 US
  % firms over 1935-1954 on the firms' market value and capital stock (both in millions;
  % divided by 1000 so that the coefficients are of one scale). Prints the summary; with
  % figureDir, writes the plots there as PNG files (grunfeld_*.png), else shows them.
  %
  % Run from the project root, with the built modules and the toolbox on the path:
  %   addpath('build/octave-module'); addpath('toolbox'); addpath('examples'); grunfeld_breaks;

  here = fileparts(mfilename('fullpath'));
  data = panelbrk_read(fullfile(here, 'data', 'grunfeld.csv'));
  N = numel(data.inv);
  X = [ones(N, 1), data.value / 1000, data.capital / 1000];
  fit = panelbrk_breaks(data.inv, X, 'Units', data.firm, 'Periods', data.year, ...
                        'Names', {'const', 'value', 'capital'});
  fprintf('Grunfeld: gross investment of 10 US firms, 1935-1954\n\n');
  panelbrk_summary(fit);
  if nargin > 0
    panelbrk_plot(fit, 'File', fullfile(figureDir, 'grunfeld'), 'PeriodName', 'Year');
  else
    panelbrk_plot(fit, 'PeriodName', 'Year');
  end
end
