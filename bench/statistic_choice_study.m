function results = statistic_choice_study(varargin)
%STATISTIC_CHOICE_STUDY Which statistic panelbrk_test should use by default: the clustered Wald
%   ('Statistic', 'wald') or the F statistic ('f'), for the sequential count of breaks and for
%   the sup test of one break, with the default wild bootstrap by unit.
%
%   results = statistic_choice_study('Replications', 500, 'Draws', 199)
%
%   Designs (y_it = x_it' beta_t + e_it, x_it = (1, z_it), z_it ~ N(0, 1), beta = (1, 1) before
%   any break; errors iid N(0, 1) or AR(1) within units, rho 0.5, stationary, unit innovations):
%     sequential  M = 10, T = 40: no break; one break (+0.7 on both coefficients at period
%                 21); two (+0.7, -0.7 at 11 and 31); three (+0.7, -0.7, +0.7 at 11, 21, 31).
%                 Reported: the share of panels whose count of breaks is right, for
%                 panelbrk_test's sequential test (Breaks 5) with either statistic and for
%                 panelbrk_breaks' BIC, and the share counting more breaks than there are
%                 (the size of the step that tests the true count against one more).
%     sup         M = 20, T = 40: no break, an intercept break of 0.25 at period 21, a slope
%                 break of 0.25 at period 21. Reported: the rejection rate at 5% of the sup
%                 test with one break, either statistic, and the size-adjusted rate (the
%                 rejection of p-values at or below the 5% quantile of the null design's
%                 p-values of the same errors and statistic).
%   Monte Carlo standard error of a rate p: sqrt(p(1-p)/R).
%   Options: 'Replications' (500 panels a design), 'Draws' (199 bootstrap draws), 'Seed' (1).
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     statistic_choice_study('Replications', 500);

  opts = struct('Replications', 500, 'Draws', 199, 'Seed', 1);
  opts = with_options(opts, varargin);
  R = opts.Replications;
  statistics = {'wald', 'f'};
  errors = {'iid', 'ar1'};

  % The sequential count.
  shapes = {'no break', [], []; 'one break', 21, 0.7; 'two breaks', [11, 31], [0.7, -0.7]; ...
            'three breaks', [11, 21, 31], [0.7, -0.7, 0.7]};
  fprintf('Sequential count: M = 10, T = 40, %d panels, %d draws\n', R, opts.Draws);
  fprintf(['| design | errors | right, Wald | right, F | right, BIC | too many, Wald | ', ...
           'too many, F |\n| --- | --- | --- | --- | --- | --- | --- |\n']);
  results.sequential = struct('design', {}, 'errors', {}, 'wald', {}, 'f', {}, 'bic', {}, ...
                              'waldOver', {}, 'fOver', {});
  for s = 1:size(shapes, 1)
    for e = 1:numel(errors)
      seed_random(opts.Seed + 100 * s + e);
      right = zeros(1, 3);
      over = zeros(1, 2);
      truth = numel(shapes{s, 2});
      for r = 1:R
        [y, X] = draw_panel(10, 40, shapes{s, 2}, shapes{s, 3}, [1, 1], errors{e});
        for k = 1:2
          res = panelbrk_test(y, X, 40, 'Test', 'sequential', 'Breaks', 5, 'Statistic', ...
                              statistics{k}, 'Replications', opts.Draws, 'Seed', r);
          right(k) = right(k) + (res.numBreaks == truth);
          over(k) = over(k) + (res.numBreaks > truth);
        end
        fit = panelbrk_breaks(y, X, 40);
        right(3) = right(3) + (numel(fit.breaks) == truth);
      end
      rate = right / R;
      extra = over / R;
      results.sequential(end + 1) = struct('design', shapes{s, 1}, 'errors', errors{e}, ...
                                           'wald', rate(1), 'f', rate(2), 'bic', rate(3), ...
                                           'waldOver', extra(1), 'fOver', extra(2));
      fprintf('| %s | %s | %s | %s | %s | %s | %s |\n', shapes{s, 1}, errors{e}, ...
              rate_text(rate(1), R), rate_text(rate(2), R), rate_text(rate(3), R), ...
              rate_text(extra(1), R), rate_text(extra(2), R));
    end
  end

  % The sup test of one break.
  breaks = {'no break', [0, 0]; 'intercept 0.25', [0.25, 0]; 'slope 0.25', [0, 0.25]};
  fprintf('\nSup test, one break: M = 20, T = 40, %d panels, %d draws\n', R, opts.Draws);
  fprintf(['| design | errors | Wald | F | Wald, size-adjusted | F, size-adjusted |\n', ...
           '| --- | --- | --- | --- | --- | --- |\n']);
  results.sup = struct('design', {}, 'errors', {}, 'wald', {}, 'f', {}, 'waldAdjusted', {}, ...
                       'fAdjusted', {});
  for e = 1:numel(errors)
    nullP = [];
    for b = 1:size(breaks, 1)
      seed_random(opts.Seed + 1000 + 10 * b + e);
      p = zeros(R, 2);
      for r = 1:R
        dates = [];
        if any(breaks{b, 2})
          dates = 21;
        end
        [y, X] = draw_panel(20, 40, dates, 1, breaks{b, 2}, errors{e});
        for k = 1:2
          res = panelbrk_test(y, X, 40, 'Statistic', statistics{k}, 'Replications', opts.Draws, ...
                              'Seed', r);
          p(r, k) = res.pValue;
        end
      end
      if b == 1
        nullP = sort(p, 1);
      end
      critical = nullP(max(1, floor(0.05 * R)), :);
      rate = mean(p <= 0.05, 1);
      adjusted = mean(p <= critical, 1);
      results.sup(end + 1) = struct('design', breaks{b, 1}, 'errors', errors{e}, 'wald', rate(1), ...
                                    'f', rate(2), 'waldAdjusted', adjusted(1), 'fAdjusted', adjusted(2));
      fprintf('| %s | %s | %s | %s | %s | %s |\n', breaks{b, 1}, errors{e}, rate_text(rate(1), R), ...
              rate_text(rate(2), R), rate_text(adjusted(1), R), rate_text(adjusted(2), R));
    end
  end
end

% y and X of M units over T periods (stacked unit by unit): coefficients (1, 1) moved by
% shifts(b) * direction at dates(b).
function [y, X] = draw_panel(M, T, dates, shifts, direction, errors)
  t = repmat((1:T)', M, 1);
  X = [ones(M * T, 1), randn(M * T, 1)];
  beta = ones(M * T, 2);
  for b = 1:numel(dates)
    beta = beta + (t >= dates(b)) * (shifts(b) * direction);
  end
  u = randn(T, M);
  if strcmp(errors, 'ar1')
    u(1, :) = u(1, :) / sqrt(1 - 0.25);
    for s = 2:T
      u(s, :) = 0.5 * u(s - 1, :) + u(s, :);
    end
  end
  y = sum(X .* beta, 2) + u(:);
end

function text = rate_text(p, R)
  text = sprintf('%.1f%% (%.1f)', 100 * p, 100 * sqrt(p * (1 - p) / R));
end
