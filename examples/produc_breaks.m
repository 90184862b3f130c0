function fit = produc_breaks(figureDir)
  % Breaks in the production function of the US states: gross state product of 48 states over
  % 1970-1986 on public capital, private capital, employment and the unemployment rate
  % (Munnell's Produc panel; log levels, so slopes are elasticities). The rows are taken in the
  % file's order with the state and year as identifiers, so any sorting of the file gives the
  % same fit. Prints the summary; with figureDir, writes the plots there as PNG files
  % (produc_coefficients.png, produc_breaks.png, produc_criterion.png, produc_path.png), else
  % shows them.
  %
  % Run from the project root, with the built modules and the toolbox on the path:
  %   addpath('build/octave-module'); addpath('toolbox'); addpath('examples'); produc_breaks;

  here = fileparts(mfilename('fullpath'));
  data = panelbrk_read(fullfile(here, 'data', 'produc.csv'));
  N = numel(data.gsp);
  X = [ones(N, 1), log(data.pcap), log(data.pc), log(data.emp), data.unemp];
  fit = panelbrk_breaks(log(data.gsp), X, 'Units', data.state, 'Periods', data.year, ...
                        'Names', {'const', 'log pcap', 'log pc', 'log emp', 'unemp'});
  fprintf('Produc: log gross state product, 48 US states, 1970-1986\n\n');
  panelbrk_summary(fit);
  if nargin > 0
    panelbrk_plot(fit, 'File', fullfile(figureDir, 'produc'), 'PeriodName', 'Year');
  else
    panelbrk_plot(fit, 'PeriodName', 'Year');
  end
end
