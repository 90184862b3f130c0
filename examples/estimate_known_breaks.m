function [foundBreaks, trueBreaks] = estimate_known_breaks()
  % Simulates a panel whose coefficients break at known periods, dates the breaks with
  % panelbrk_breaks and prints its summary next to the true coefficients. Returns the break
  % periods found and the true ones.
  %
  % Run from the project root, with the built modules and the toolbox on the path:
  %   addpath('build/octave-module'); addpath('toolbox'); addpath('examples'); estimate_known_breaks;

  M = 40;                          % units
  T = 20;                          % periods
  trueBreaks = [8, 15];            % first periods of the second and third regimes
  trueRegimes = [1.0,  0.5         % intercept and slope in periods 1-7
                 2.0, -0.5         % periods 8-14
                 0.5,  1.0];       % periods 15-20
  regimeOf = 1 + sum(bsxfun(@ge, (1:T)', trueBreaks), 2);
  trueBeta = trueRegimes(regimeOf, :);  % T x K coefficients by period

  seed(2024);
  % Rows stacked unit by unit: all T periods of unit 1, then unit 2, and so on.
  X = [ones(M * T, 1), randn(M * T, 1)];
  period = repmat((1:T)', M, 1);
  y = sum(X .* trueBeta(period, :), 2) + 0.5 * randn(M * T, 1);

  fit = panelbrk_breaks(y, X, T, 'Names', {'intercept', 'x'});
  fprintf('Simulated panel: %d units over %d periods; true breaks at periods %s\n\n', ...
          M, T, mat2str(trueBreaks));
  panelbrk_summary(fit);
  fprintf('\nTrue coefficients\n');
  edges = [1, trueBreaks, T + 1];
  for r = 1:size(trueRegimes, 1)
    fprintf('  %-8s', sprintf('%d-%d', edges(r), edges(r + 1) - 1));
    fprintf(' %10.4f', trueRegimes(r, :));
    fprintf('\n');
  end
  foundBreaks = fit.breaks;
end

function seed(s)
  if exist('OCTAVE_VERSION', 'builtin')
    randn('state', s);
  else
    rng(s);
  end
end
