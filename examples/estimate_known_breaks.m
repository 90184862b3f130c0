function [foundBreaks, trueBreaks] = estimate_known_breaks()
  % Simulates a panel whose coefficients break at known periods, estimates the coefficient
  % path with panelbrk and prints the breaks it finds and the coefficients of each regime next
  % to the true ones. Returns the break periods found and the true ones.
  %
  % Run from Octave or MATLAB with the built module on the path, from the project root:
  %   addpath('gateway'); addpath('examples'); estimate_known_breaks;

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
  W = eye(M);                      % no weighting between units: pooled least squares

  best = select_breaks(y, X, W, M, T, logspace(-4, 0, 25));

  fprintf('Simulated panel: %d units over %d periods, regressors intercept and x\n', M, T);
  fprintf('True breaks at periods:  %s\n', mat2str(trueBreaks));
  print_regimes(best, T, {'intercept', 'x'}, @(t) t);
  fprintf('\n');
  edges = [1, trueBreaks, T + 1];
  for r = 1:size(trueRegimes, 1)
    fprintf('%-14s %-10s', sprintf('%d-%d', edges(r), edges(r + 1) - 1), 'true');
    fprintf(' %12.4f', trueRegimes(r, :));
    fprintf('\n');
  end
  foundBreaks = best.breaks;
end

function seed(s)
  if exist('OCTAVE_VERSION', 'builtin')
    randn('state', s);
  else
    rng(s);
  end
end
