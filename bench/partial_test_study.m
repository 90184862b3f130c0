function results = partial_test_study(varargin)
%PARTIAL_TEST_STUDY Monte Carlo of panelbrk_test with 'Constant' (a partial structural change):
%   the size at the 5% level and the power against a break in one slope, tested with the
%   other coefficients held constant and with every coefficient breaking.
%
%   results = partial_test_study('Replications', 500, 'TestReplications', 199)
%
%   Design: y_it = 1 + 0.5*z1_it + beta_t*z2_it + e_it, z1, z2 ~ N(0, 1), M = 20 units, T = 40
%   periods, beta_t = 1 and 1 + delta from period 21 (delta = 0: size; delta = 'BreakSize':
%   power). Errors e_it AR(1) within units (rho 'Rho', default 0.5, stationary start) or iid
%   (Rho 0). Each sample is tested by the sup test (one break, Wald, bootstrap by unit with
%   'TestReplications' draws) with 'Constant', [1, 2] (intercept and z1 held: 1 breaking
%   coefficient) and without (3 breaking). Reported: rejection rates at 5% with Monte Carlo
%   standard errors, and the share of the 'Constant' test's dates within 2 periods of 21.
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     partial_test_study('Replications', 500);
  opts = struct('Replications', 500, 'TestReplications', 199, 'M', 20, 'T', 40, ...
                'BreakSize', 0.15, 'Rho', 0.5);
  opts = with_options(opts, varargin);
  M = opts.M;
  T = opts.T;
  R = opts.Replications;
  sizes = [0, opts.BreakSize];
  labels = {'''Constant'', [1, 2] (1 breaking)', 'every coefficient breaking (3)'};
  rejected = false(R, 2, 2);
  near = false(R, 2);
  for d = 1:2
    for r = 1:R
      seed_random(41000 + r + 1000 * d);
      [y, X] = simulate(M, T, sizes(d), opts.Rho);
      tests = {panelbrk_test(y, X, T, 'Constant', [1, 2], 'Replications', opts.TestReplications, ...
                             'Seed', r), ...
               panelbrk_test(y, X, T, 'Replications', opts.TestReplications, 'Seed', r)};
      for v = 1:2
        rejected(r, v, d) = tests{v}.pValue <= 0.05;
      end
      near(r, d) = abs(tests{1}.dates - (T / 2 + 1)) <= 2;
    end
  end
  rates = squeeze(mean(rejected, 1));     % 2 tests x 2 designs
  se = sqrt(rates .* (1 - rates) / R);
  fprintf(['M = %d, T = %d, AR(1) rho %g, slope break %g at period %d, %d samples, sup test ', ...
           '(1 break, Wald) with %d bootstrap draws, 5%% level\n'], M, T, opts.Rho, ...
          opts.BreakSize, T / 2 + 1, R, opts.TestReplications);
  fprintf('| test | size (no break) | power (break %g) |\n|---|---|---|\n', opts.BreakSize);
  for v = 1:2
    fprintf('| %s | %.1f%% (%.1f) | %.1f%% (%.1f) |\n', labels{v}, 100 * rates(v, 1), ...
            100 * se(v, 1), 100 * rates(v, 2), 100 * se(v, 2));
  end
  fprintf('''Constant'' test''s date within 2 periods of %d under the break: %.1f%%\n', ...
          T / 2 + 1, 100 * mean(near(:, 2)));
  results = struct('test', labels', 'size', num2cell(rates(:, 1)), 'power', num2cell(rates(:, 2)));
end

function [y, X] = simulate(M, T, delta, rho)
  z1 = randn(T, M);
  z2 = randn(T, M);
  beta = ones(T, 1);
  beta(T / 2 + 1:end) = 1 + delta;
  e = zeros(T, M);
  e(1, :) = randn(1, M) / sqrt(1 - rho ^ 2);
  for t = 2:T
    e(t, :) = rho * e(t - 1, :) + randn(1, M);
  end
  y = 1 + 0.5 * z1 + beta .* z2 + e;           % T x M: column i is unit i
  y = y(:);
  X = [ones(M * T, 1), z1(:), z2(:)];
end
