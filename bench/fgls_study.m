function results = fgls_study(varargin)
%FGLS_STUDY Monte Carlo of 'W', 'fgls' for units of unequal variance: how often
%   panelbrk_breaks finds the right number of breaks with equal weights, with the estimated
%   weights 'W', 'fgls', and with the true weights W = diag(1./sigma.^2) (the oracle).
%
%   results = fgls_study('Replications', 200, 'BreakSize', 0.7, 'Heteroskedastic', true)
%
%   Design: y_it = x_it' * beta_t + sigma_i * e_it, e_it ~ N(0,1), sigma_i ~ U(0.5, 2) drawn
%   anew in every replication (sigma_i = 1 with 'Heteroskedastic', false: the price of
%   estimating weights that are equal), M = 20 units, T = 50 periods, x_it = (1, z_it), z_it ~ N(0,1),
%   beta = (1, 1) in the first regime, two breaks: delta*(1, 1) at period 18 and
%   delta*(-1, 1) at period 34 (round(T/3)+1 and round(2T/3)+1), delta = 'BreakSize' (0.7,
%   moderate, and 0.35, small, as in break_dating_study). The same data are
%   fitted three ways. Reported: the share of replications with the right number of breaks,
%   the mean Hausdorff distance in periods between true and estimated dates (over the
%   replications that found a break), and the mean time of one fit.
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     fgls_study('Replications', 200);

  opts = struct('Replications', 200, 'BreakSize', 0.7, 'Heteroskedastic', true);
  opts = with_options(opts, varargin);
  M = 20;
  T = 50;
  breaks = round(T * [1, 2] / 3) + 1;
  labels = {'equal weights', '''W'', ''fgls''', 'true weights'};
  R = opts.Replications;
  correct = false(R, 3);
  distance = NaN(R, 3);
  seconds = zeros(R, 3);
  for r = 1:R
    seed_random(17000 + r);
    [y, X, sigma] = simulate(M, T, breaks, opts.BreakSize, opts.Heteroskedastic);
    weightings = {[], 'fgls', diag(1 ./ sigma .^ 2)};
    for v = 1:3
      started = tic;
      fit = panelbrk_breaks(y, X, T, 'W', weightings{v});
      seconds(r, v) = toc(started);
      correct(r, v) = numel(fit.breaks) == numel(breaks);
      if ~isempty(fit.breaks)
        distance(r, v) = hausdorff_distance(fit.breaks, breaks);
      end
    end
  end
  results = struct('weighting', labels, 'correct', num2cell(mean(correct, 1)), ...
                   'hausdorff', num2cell(mean_present(distance)), ...
                   'seconds', num2cell(mean(seconds, 1)));
  spread = 'sigma_i = 1';
  if opts.Heteroskedastic
    spread = 'sigma_i ~ U(0.5, 2)';
  end
  fprintf('%s, M = %d, T = %d, breaks of size %g at %s, %d replications\n', spread, M, T, ...
          opts.BreakSize, mat2str(breaks), R);
  fprintf('| weighting | right number of breaks | mean Hausdorff distance | seconds per fit |\n');
  fprintf('|---|---|---|---|\n');
  for v = 1:3
    fprintf('| %s | %.1f%% | %.2f | %.3f |\n', labels{v}, 100 * results(v).correct, ...
            results(v).hausdorff, results(v).seconds);
  end
end

function [y, X, sigma] = simulate(M, T, breaks, delta, heteroskedastic)
  N = M * T;
  sigma = 0.5 + 1.5 * rand(M, 1);
  if ~heteroskedastic
    sigma(:) = 1;
  end
  X = [ones(N, 1), randn(N, 1)];
  beta = repmat([1, 1], T, 1);
  beta(breaks(1):end, :) = beta(breaks(1):end, :) + delta * [1, 1];
  beta(breaks(2):end, :) = beta(breaks(2):end, :) + delta * [-1, 1];
  period = repmat((1:T)', M, 1);
  y = sum(X .* beta(period, :), 2) + kron(sigma, ones(T, 1)) .* randn(N, 1);
end

function m = mean_present(A)
  m = zeros(1, size(A, 2));
  for c = 1:size(A, 2)
    m(c) = mean(A(~isnan(A(:, c)), c));
  end
end

