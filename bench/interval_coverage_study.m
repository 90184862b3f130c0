function results = interval_coverage_study(varargin)
%INTERVAL_COVERAGE_STUDY Coverage and width of the 95% break-date intervals of panelbrk_breaks,
%   'IntervalMethod' 'lr' and 'bai', beside strucchange's confint(breakpoints(...)) (R) on the
%   same single series.
%
%   results = interval_coverage_study('Replications', 500)
%
%   Designs (one break, at the first period B of regime 2):
%     series, iid     M = 1, T = 100, B = 51: y_t = 1 + d [t >= B] + e_t, e_t ~ N(0, 1),
%                     d = 'Shift' (1) (a level shift: panelbrk_breaks needs at least K units)
%     series, het     the same, e_t with standard deviation 2 from B on
%     series, AR(1)   the same, e_t AR(1) with rho 0.5 (stationary, unit variance)
%     panel, iid      M = 20, T = 30, B = 16: y_it = 1 + x_it + s (1 + x_it) [t >= B] + e_it,
%                     x_it ~ N(0, 1), s = d/3 in every unit
%     panel, AR(1)    the same, e_it AR(1) with rho 0.5 within each unit
%   Each series is dated with 'NumBreaks', 1 and 'MinRegimeLength' 15% of T (strucchange's
%   h = 0.15, so that both date it alike); a panel with the defaults. An interval covers when it
%   admits B. Methods: 'lr' and 'bai' with the default 'SE' (by observation for a single
%   series, by unit for the panels) and, for the series, 'bai' with 'SE', 'classical' (each
%   regime's own variance: strucchange's formula, its bounds plus one) and strucchange itself
%   (breaks = 1, its defaults). The Monte Carlo standard error sqrt(p(1-p)/R) is printed beside.
%   Options: 'Replications' (500), 'Shift' (1), 'Seed' (1).
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     interval_coverage_study('Replications', 300);

  opts = struct('Replications', 500, 'Shift', 1, 'Seed', 1);
  opts = with_options(opts, varargin);
  R = opts.Replications;
  seed_random(opts.Seed);
  haveR = strucchange_available();
  designs = {'series, iid', 1, 100, 'iid'; 'series, het', 1, 100, 'het'; 'series, AR(1)', 1, 100, 'ar1'; ...
             'panel, iid', 20, 30, 'iid'; 'panel, AR(1)', 20, 30, 'ar1'};
  results = struct('design', {}, 'covered', {}, 'width', {}, 'methods', {});
  for k = 1:size(designs, 1)
    [name, M, T, errors] = designs{k, :};
    B = floor(T / 2) + 1;
    shift = opts.Shift;
    if M > 1
      shift = shift / 3;
    end
    methods = {'lr', 'bai'};
    if M == 1
      methods = {'lr', 'bai', 'bai, classical'};
    end
    covered = zeros(R, numel(methods));
    width = zeros(R, numel(methods));
    series = cell(R, 1);
    for r = 1:R
      t = repmat((1:T)', M, 1);
      x = randn(M * T, 1);
      e = randn(T, M);
      if strcmp(errors, 'ar1')
        for s = 2:T
          e(s, :) = 0.5 * e(s - 1, :) + sqrt(1 - 0.25) * e(s, :);
        end
      end
      e = e(:);
      if strcmp(errors, 'het')
        e = e .* (1 + (t >= B));
      end
      if M == 1
        x = zeros(T, 1);
      end
      y = 1 + x + shift * (1 + x) .* (t >= B) + e;
      series{r} = y;
      for q = 1:numel(methods)
        args = {'NumBreaks', 1};
        if M == 1
          args = [args, {'MinRegimeLength', floor(0.15 * T)}];
        end
        method = strtok(methods{q}, ',');
        if ~strcmp(method, methods{q})
          args = [args, {'SE', 'classical'}];
        end
        regressors = [ones(M * T, 1), x];
        if M == 1
          regressors = ones(T, 1);
        end
        fit = panelbrk_breaks(y, regressors, T, 'IntervalMethod', method, args{:});
        covered(r, q) = fit.intervals(1) <= B && B <= fit.intervals(2);
        width(r, q) = fit.intervals(2) - fit.intervals(1) + 1;
      end
    end
    if M == 1 && haveR
      bounds = strucchange_each(series, sprintf(['confint(breakpoints(y ~ 1, h = %d), ', ...
                                 'breaks = 1)$confint[1, c(1, 3)]'], floor(0.15 * T)), 2) + 1;
      methods{end + 1} = 'strucchange';
      covered(:, end + 1) = bounds(:, 1) <= B & B <= bounds(:, 2);
      width(:, end + 1) = bounds(:, 2) - bounds(:, 1) + 1;
    end
    results(k) = struct('design', name, 'covered', covered, 'width', width, 'methods', {methods});
    fprintf('%s\n', name);
    for q = 1:numel(methods)
      p = mean(covered(:, q));
      fprintf('  %-16s coverage %5.1f%% (%.1f), mean width %.1f periods\n', methods{q}, 100 * p, ...
              100 * sqrt(p * (1 - p) / R), mean(width(:, q)));
    end
  end
end

function ok = strucchange_available()
  [status, ~] = system('Rscript -e "suppressMessages(library(strucchange))" 2>/dev/null');
  ok = status == 0;
end

