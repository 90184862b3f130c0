function results = effects_test_study(varargin)
%EFFECTS_TEST_STUDY Size and power of panelbrk_test with unit effects shared by the regimes (the
%   estimator's model: each sample and each bootstrap draw dated by the unit-effects search), and
%   how often the test's date is the estimator's.
%
%   results = effects_test_study('Replications', 500, 'Draws', 199)
%
%   Designs: y_it = a_i + x_it' * beta_t + e_it, x_it = (z1_it + a_i, z2_it), a_i ~ N(0, 1) (the
%   effects correlated with the regressors), beta = (1, 1), M = 'M' units (20), T = 'T' periods
%   (20), without a break and with a break of 'BreakSize' (0.25) in both slopes at T/2 + 1.
%   Errors iid N(0, 1) or AR(1) within units (rho 0.5, stationary start). Each sample is tested
%   by the sup test of one break, 'UnitEffects', true, with the Wald statistic (clustered by
%   unit) and the F statistic, 'Draws' bootstrap draws each (the whole test, signs by unit);
%   rejection at 5%. Also: the share of samples whose test date equals panelbrk_breaks(...,
%   'UnitEffects', true, 'NumBreaks', 1)'s. Monte Carlo standard errors sqrt(p(1-p)/R) beside.
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     effects_test_study('Replications', 500);
  opts = struct('Replications', 500, 'Draws', 199, 'M', 20, 'T', 20, 'BreakSize', 0.25, ...
                'Threads', 0);
  for n = 1:2:numel(varargin)
    opts.(varargin{n}) = varargin{n + 1};
  end
  M = opts.M;
  T = opts.T;
  R = opts.Replications;
  designs = {'iid', 0; 'iid', opts.BreakSize; 'ar1', 0; 'ar1', opts.BreakSize};
  results = struct('errors', designs(:, 1), 'breakSize', designs(:, 2), 'wald', NaN, 'f', NaN, ...
                   'sameDate', NaN);
  fprintf(['unit effects shared by the regimes, M = %d, T = %d, sup test of one break, %d ', ...
           'draws each, %d samples per design\n'], M, T, opts.Draws, R);
  fprintf('| errors | break | Wald rejects at 5%% | F rejects at 5%% | test date = fit date |\n');
  fprintf('|---|---|---|---|---|\n');
  for d = 1:size(designs, 1)
    rejected = false(R, 2);
    same = false(R, 1);
    for r = 1:R
      randn('state', 41000 + 97 * d + r);
      [y, X] = simulate(M, T, designs{d, 1}, designs{d, 2});
      common = {'UnitEffects', true, 'Replications', opts.Draws, 'Seed', r, 'Threads', opts.Threads};
      wald = panelbrk_test(y, X, T, common{:}, 'Statistic', 'wald');
      f = panelbrk_test(y, X, T, common{:}, 'Statistic', 'f');
      fit = panelbrk_breaks(y, X, T, 'UnitEffects', true, 'NumBreaks', 1, 'Test', false);
      rejected(r, :) = [wald.pValue <= 0.05, f.pValue <= 0.05];
      same(r) = isequal(wald.dates, fit.breaks) && isequal(f.dates, fit.breaks);
    end
    rates = mean(rejected, 1);
    results(d).wald = rates(1);
    results(d).f = rates(2);
    results(d).sameDate = mean(same);
    se = sqrt(rates .* (1 - rates) / R);
    fprintf('| %s | %g | %.1f%% (%.1f) | %.1f%% (%.1f) | %.0f%% |\n', designs{d, 1}, designs{d, 2}, ...
            100 * rates(1), 100 * se(1), 100 * rates(2), 100 * se(2), 100 * mean(same));
  end
end

function [y, X] = simulate(M, T, errors, breakSize)
  a = randn(M, 1);
  u = kron((1:M)', ones(T, 1));
  t = repmat((1:T)', M, 1);
  X = [randn(M * T, 1) + a(u), randn(M * T, 1)];
  beta = ones(M * T, 2) + breakSize * (t >= T / 2 + 1);
  e = randn(M * T, 1);
  if strcmp(errors, 'ar1')
    E = reshape(e, T, M);
    E(1, :) = E(1, :) / sqrt(1 - 0.25);
    for s = 2:T
      E(s, :) = 0.5 * E(s - 1, :) + E(s, :);
    end
    e = E(:);
  end
  y = a(u) + sum(X .* beta, 2) + e;
end
