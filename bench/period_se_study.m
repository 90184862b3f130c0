function results = period_se_study(varargin)
%PERIOD_SE_STUDY Size of panelbrk_test at the 5% level with errors correlated across units
%   within a period and independent over time, for 'SE' 'period' (scores clustered by period,
%   a bootstrap sign per period) and 'twoway' beside 'unit' (by unit, which that dependence
%   breaks); with 'Design', 'twoway' the errors are also AR(1) within units.
%
%   results = period_se_study('Replications', 500, 'Draws', 199)
%
%   Design: y_it = 1 + z_it + e_it, z_it ~ N(0, 1), e_it = lambda_i f_t + u_it with f_t ~ N(0, 1)
%   independent over periods, lambda_i ~ U(0.5, 1.5), u_it ~ N(0, 1) ('Design', 'twoway': u_it
%   AR(1) within each unit, rho 0.5, stationary, unit variance); M = 20 units, T = 40
%   periods, no break. The test: 'sup' with one break, 'Replications' = Draws, both statistics.
%   A rejection is p <= 0.05; the Monte Carlo standard error sqrt(p(1-p)/R) is printed beside.
%   Options: 'Replications' (500), 'Draws' (199), 'M' (20), 'T' (40), 'Seed' (1),
%   'MinRegimeLength' (3, the fewest the Wald by period allows with K = 2: the period
%   clusters of a regime are its periods), 'Design'
%   ('factor' or 'twoway').
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     period_se_study();

  opts = struct('Replications', 500, 'Draws', 199, 'M', 20, 'T', 40, 'Seed', 1, 'MinRegimeLength', 3, ...
                'Design', 'factor');
  opts = with_options(opts, varargin);
  M = opts.M;
  T = opts.T;
  R = opts.Replications;
  seed_random(opts.Seed);
  kinds = {'period', 'wald'; 'period', 'f'; 'twoway', 'wald'; 'unit', 'wald'; 'unit', 'f'};
  rejected = zeros(R, size(kinds, 1));
  for r = 1:R
    z = randn(M * T, 1);
    loading = 0.5 + rand(M, 1);
    u = randn(T, M);
    if strcmp(opts.Design, 'twoway')
      for t = 2:T
        u(t, :) = 0.5 * u(t - 1, :) + sqrt(1 - 0.25) * u(t, :);
      end
    end
    e = kron(loading, ones(T, 1)) .* repmat(randn(T, 1), M, 1) + u(:);
    y = 1 + z + e;
    X = [ones(M * T, 1), z];
    for k = 1:size(kinds, 1)
      res = panelbrk_test(y, X, T, 'SE', kinds{k, 1}, 'Statistic', kinds{k, 2}, ...
                          'Replications', opts.Draws, 'Seed', r, ...
                          'MinRegimeLength', opts.MinRegimeLength);
      rejected(r, k) = res.pValue <= 0.05;
    end
  end
  size5 = mean(rejected, 1);
  results = struct('kinds', {kinds}, 'size', size5, 'mcse', sqrt(size5 .* (1 - size5) / R), ...
                   'opts', opts);
  fprintf('%s design, M = %d, T = %d, h = %d, %d panels, %d draws each: size at 5%%\n', ...
          opts.Design, M, T, opts.MinRegimeLength, R, opts.Draws);
  for k = 1:size(kinds, 1)
    fprintf('  SE %-7s %-5s %5.1f%% (MC SE %.1f)\n', kinds{k, 1}, kinds{k, 2}, 100 * size5(k), ...
           100 * results.mcse(k));
  end
end
