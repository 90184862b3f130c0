function results = partial_break_study(varargin)
%PARTIAL_BREAK_STUDY Monte Carlo of 'Constant' for a break in the intercept only: how often
%   panelbrk_breaks finds the right number of breaks and their dates with every coefficient
%   breaking, and with the slopes held the same in every regime ('Constant'), and how the
%   intercept comes out.
%
%   results = partial_break_study('Replications', 200, 'BreakSize', 0.3)
%
%   Design: y_it = mu_t + z1_it + z2_it + e_it, z1, z2 and e ~ N(0,1), M = 20 units, T = 40
%   periods; the intercept mu_t is 1, then 1 + delta from period round(T/3)+1 and 1 again from
%   period round(2T/3)+1 (delta = 'BreakSize'); the slopes never change. Fitted with
%   X = [1, z1, z2] by BIC with the defaults, with every coefficient breaking and with
%   'Constant', {'z1', 'z2'}. Reported: the share of replications with the right number of
%   breaks (2), the share with exactly the true dates, the mean Hausdorff distance in periods
%   (over the replications that found a break), the mean number of breaks; and over the
%   replications with the right number of breaks, the intercept's mean error (the regimes'
%   estimates less their true values, averaged over the three regimes), the share of the
%   regimes' 95% intervals (coefficient +- 1.96 standard errors, clustered by unit) that cover
%   the true intercept, and the root mean square error of the slope of z1 (every regime's).
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     partial_break_study('Replications', 200);

  opts = struct('Replications', 200, 'BreakSize', 0.3, 'M', 20, 'T', 40);
  opts = with_options(opts, varargin);
  M = opts.M;
  T = opts.T;
  breaks = round(T * [1, 2] / 3) + 1;
  intercepts = [1, 1 + opts.BreakSize, 1];
  labels = {'every coefficient breaking', '''Constant'', the slopes'};
  options = {{}, {'Constant', {'z1', 'z2'}}};
  R = opts.Replications;
  counts = zeros(R, 2);
  exact = false(R, 2);
  distance = NaN(R, 2);
  bias = NaN(R, 2);
  covered = NaN(R, 2);
  slopeError = NaN(R, 2);
  seconds = zeros(R, 2);
  for r = 1:R
    seed_random(31000 + r);
    [y, X] = simulate(M, T, breaks, intercepts);
    for v = 1:2
      started = tic;
      fit = panelbrk_breaks(y, X, T, 'Names', {'const', 'z1', 'z2'}, options{v}{:});
      seconds(r, v) = toc(started);
      counts(r, v) = numel(fit.breaks);
      exact(r, v) = isequal(fit.breaks, breaks);
      if ~isempty(fit.breaks)
        distance(r, v) = hausdorff_distance(fit.breaks, breaks);
      end
      if counts(r, v) == numel(breaks)
        coef = vertcat(fit.regimes.coef);
        se = vertcat(fit.regimes.se);
        errors = coef(:, 1)' - intercepts;
        bias(r, v) = mean(errors);
        covered(r, v) = mean(abs(errors) <= 1.96 * se(:, 1)');
        slopeError(r, v) = sqrt(mean((coef(:, 2) - 1) .^ 2));
      end
    end
  end
  correct = counts == numel(breaks);
  results = struct('fit', labels, 'correct', num2cell(mean(correct, 1)), ...
                   'exactDates', num2cell(mean(exact, 1)), ...
                   'hausdorff', num2cell(mean_present(distance)), ...
                   'meanBreaks', num2cell(mean(counts, 1)), ...
                   'interceptBias', num2cell(mean_present(bias)), ...
                   'interceptCoverage', num2cell(mean_present(covered)), ...
                   'slopeRmse', num2cell(sqrt(mean_present(slopeError .^ 2))), ...
                   'seconds', num2cell(mean(seconds, 1)));
  fprintf(['intercept breaks of size %g at %s (slopes stable), M = %d, T = %d, %d ', ...
           'replications\n'], opts.BreakSize, mat2str(breaks), M, T, R);
  fprintf(['| fit | right number of breaks | true dates | mean breaks | mean Hausdorff ', ...
           'distance | intercept mean error | 95%% coverage of the intercept | slope RMSE | ', ...
           'seconds per fit |\n']);
  fprintf('|---|---|---|---|---|---|---|---|---|\n');
  for v = 1:2
    fprintf('| %s | %.1f%% | %.1f%% | %.2f | %.2f | %+.4f | %.1f%% | %.4f | %.3f |\n', ...
            labels{v}, 100 * results(v).correct, 100 * results(v).exactDates, ...
            results(v).meanBreaks, results(v).hausdorff, results(v).interceptBias, ...
            100 * results(v).interceptCoverage, results(v).slopeRmse, results(v).seconds);
  end
end

function [y, X] = simulate(M, T, breaks, intercepts)
  regimeOf = 1 + ((1:T)' >= breaks(1)) + ((1:T)' >= breaks(2));
  mu = intercepts(regimeOf)';
  z1 = randn(T, M);
  z2 = randn(T, M);
  y = mu + z1 + z2 + randn(T, M);    % T x M: column i is unit i
  X = [ones(M * T, 1), z1(:), z2(:)];
  y = y(:);
end
