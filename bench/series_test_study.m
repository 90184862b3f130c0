function results = series_test_study(varargin)
%SERIES_TEST_STUDY Size at 5% of panelbrk_test's asymptotic test with fewer than 5 units (a
%   single series included) for each 'SE' and statistic, beside strucchange's supF on the same
%   single series.
%
%   results = series_test_study('Replications', 500)
%
%   Design: y_it = 1 + e_it, no break, M units ('Units', default [1 3]) of T = 'T' (100)
%   periods; e_it iid N(0, 1), heteroskedastic (standard deviation 1 and 2 in turn over blocks
%   of 10 periods) or AR(1) with rho 0.5 within units (stationary, unit variance). The test: 'sup'
%   with one break and the defaults (regimes of 15% of T below 5 units), with 'SE' 'unit' (the
%   default, heteroskedasticity-robust), 'driscoll-kraay' (HAC), 'classical', and 'Statistic',
%   'f'. strucchange (M = 1 only): sctest(Fstats(y ~ 1, from = 0.15))$p.value. A rejection is
%   p <= 0.05; the Monte Carlo standard error sqrt(p(1-p)/R) is printed beside.
%   Options: 'Replications' (500), 'T' (100), 'Units' ([1 3]), 'Seed' (1).
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     series_test_study('Replications', 500);

  opts = struct('Replications', 500, 'T', 100, 'Units', [1 3], 'Seed', 1);
  opts = with_options(opts, varargin);
  R = opts.Replications;
  T = opts.T;
  seed_random(opts.Seed);
  [status, ~] = system('Rscript -e "suppressMessages(library(strucchange))" 2>/dev/null');
  haveR = status == 0;
  kinds = {'unit', 'wald'; 'driscoll-kraay', 'wald'; 'classical', 'wald'; 'unit', 'f'};
  names = {'default (unit, Wald)', 'driscoll-kraay (HAC)', 'classical', 'F'};
  results = struct('M', {}, 'errors', {}, 'rejected', {}, 'strucchange', {});
  for M = opts.Units
    for errors = {'iid', 'het', 'ar1'}
      rejected = zeros(R, size(kinds, 1));
      series = cell(R, 1);
      for r = 1:R
        e = randn(T, M);
        if strcmp(errors{1}, 'ar1')
          for t = 2:T
            e(t, :) = 0.5 * e(t - 1, :) + sqrt(1 - 0.25) * e(t, :);
          end
        elseif strcmp(errors{1}, 'het')
          e = e .* (1 + mod(floor(((1:T)' - 1) / 10), 2));
        end
        y = 1 + e(:);
        series{r} = y;
        for k = 1:size(kinds, 1)
          res = panelbrk_test(y, ones(M * T, 1), T, 'SE', kinds{k, 1}, 'Statistic', kinds{k, 2});
          rejected(r, k) = res.pValue <= 0.05;
        end
      end
      strucchange = [];
      if M == 1 && haveR
        strucchange = strucchange_each(series, 'sctest(Fstats(y ~ 1, from = 0.15))$p.value', 1) <= 0.05;
      end
      results(end + 1) = struct('M', M, 'errors', errors{1}, 'rejected', rejected, ...
                                'strucchange', strucchange);
      fprintf('M = %d, %s errors\n', M, errors{1});
      for k = 1:numel(names)
        report(names{k}, rejected(:, k));
      end
      if ~isempty(strucchange)
        report('strucchange supF', strucchange);
      end
    end
  end
end

function report(name, rejected)
  p = mean(rejected);
  fprintf('  %-22s %5.1f%% (%.1f)\n', name, 100 * p, 100 * sqrt(p * (1 - p) / numel(rejected)));
end

