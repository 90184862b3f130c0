function results = time_effects_study(varargin)
%TIME_EFFECTS_STUDY Monte Carlo of 'TimeEffects' for errors with a factor common to the units:
%   how often panelbrk_breaks finds the right number of breaks fitted without and with time
%   effects, and (when panelbrk_test is on the path) the size of the break test on panels
%   without breaks, on the data as they are and with the period means removed.
%
%   results = time_effects_study('Replications', 200, 'FactorScale', 1, 'BreakSize', 0.5)
%
%   Design: y_it = 1 + beta_t * z_it + l_i * f_t + e_it, z_it and e_it ~ N(0,1), a common
%   factor f_t ~ N(0, s^2) (s = 'FactorScale'; 0 gives the design without it, the price of
%   the T effects) with loadings l_i ~ U(0.5, 1.5) (around 1, so time effects remove most of
%   it but not all: (l_i - 1)*f_t stays, correlated across units), M = 20 units, T = 40
%   periods, beta = 1, then 1 + delta from period round(T/3)+1 and 1 again from period
%   round(2T/3)+1 (delta = 'BreakSize'). Fitted without time effects (X = [1, z]) and with
%   'TimeEffects', true (X = z); both by BIC with the defaults. Reported: the share of
%   replications with the right number of breaks (2), the mean Hausdorff distance in periods
%   (over the replications that found a break) and the mean number of breaks.
%
%   Size ('SizeReplications' panels with delta = 0, when panelbrk_test exists): the share of
%   panels in which panelbrk_test's supF (one break, Wald, bootstrap by unit with
%   'TestReplications' draws) rejects at 5%, (1) on X = [1, z]; (2) on y and z with their
%   period means removed by hand (X = z; with W = I and a balanced panel that removal is the
%   exact least-squares profile of the time effects, but the bootstrap's draws are then not
%   concentrated again); (3) with 'TimeEffects', true (X = z: every draw concentrated again);
%   (4) the same on the panel with 10% of its (unit, period) pairs deleted at random (long
%   format, unbalanced); (5) with both effects (balanced; unit levels N(0, 4) added to y); (6)
%   both effects on the unbalanced panel of (4) (every draw projected again exactly).
%   With 'SizeStatistic', 'f' the F statistic instead.
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     time_effects_study('Replications', 200);
%   The size alone, with the F statistic: time_effects_study('Replications', 0, ...
%     'SizeReplications', 1000, 'SizeStatistic', 'f')

  opts = struct('Replications', 200, 'FactorScale', 1, 'BreakSize', 0.5, ...
                'SizeReplications', 200, 'TestReplications', 199, 'M', 20, 'T', 40, ...
                'SizeStatistic', 'wald');
  opts = with_options(opts, varargin);
  M = opts.M;
  T = opts.T;
  breaks = round(T * [1, 2] / 3) + 1;
  labels = {'without time effects', '''TimeEffects'', true'};
  R = opts.Replications;
  correct = false(R, 2);
  counts = zeros(R, 2);
  distance = NaN(R, 2);
  for r = 1:R
    seed_random(23000 + r);
    [y, z] = simulate(M, T, breaks, opts.BreakSize, opts.FactorScale);
    fits = {panelbrk_breaks(y, [ones(M * T, 1), z], T), ...
            panelbrk_breaks(y, z, T, 'TimeEffects', true)};
    for v = 1:2
      counts(r, v) = numel(fits{v}.breaks);
      correct(r, v) = counts(r, v) == numel(breaks);
      if ~isempty(fits{v}.breaks)
        distance(r, v) = hausdorff_distance(fits{v}.breaks, breaks);
      end
    end
  end
  results = struct('fit', labels, 'correct', num2cell(mean(correct, 1)), ...
                   'hausdorff', num2cell(mean_present(distance)), ...
                   'meanBreaks', num2cell(mean(counts, 1)), 'size', NaN);
  fprintf(['factor scale %g (loadings U(0.5, 1.5)), M = %d, T = %d, slope breaks of size %g ', ...
           'at %s, %d replications\n'], opts.FactorScale, M, T, opts.BreakSize, mat2str(breaks), R);

  fprintf('| fit | right number of breaks | mean breaks | mean Hausdorff distance |\n');
  fprintf('|---|---|---|---|\n');
  for v = 1:2 * (R > 0)
    fprintf('| %s | %.1f%% | %.2f | %.2f |\n', labels{v}, 100 * results(v).correct, ...
            results(v).meanBreaks, results(v).hausdorff);
  end

  if exist('panelbrk_test', 'file')
    S = opts.SizeReplications;
    sizeLabels = {'X = [1, z], no time effects', 'period means removed by hand (draws not again)', ...
                  '''TimeEffects'', true', '''TimeEffects'', true, 10% of pairs missing', ...
                  '''TimeEffects'' and ''UnitEffects'' (unit levels in y)', ...
                  'both effects, 10% of pairs missing'};
    rejected = false(S, numel(sizeLabels));
    common = {'Replications', opts.TestReplications, 'Statistic', opts.SizeStatistic};
    units = kron((1:M)', ones(T, 1));
    periods = repmat((1:T)', M, 1);
    for s = 1:S
      seed_random(29000 + s);
      [y, z] = simulate(M, T, breaks, 0, opts.FactorScale);
      kept = rand(M * T, 1) > 0.1;
      levels = kron(2 * randn(M, 1), ones(T, 1));
      tests = {panelbrk_test(y, [ones(M * T, 1), z], T, common{:}, 'Seed', s), ...
               panelbrk_test(period_demeaned(y, M, T), period_demeaned(z, M, T), T, common{:}, ...
                             'Seed', s), ...
               panelbrk_test(y, z, T, 'TimeEffects', true, common{:}, 'Seed', s), ...
               panelbrk_test(y(kept), z(kept), 'Units', units(kept), 'Periods', periods(kept), ...
                             'TimeEffects', true, common{:}, 'Seed', s), ...
               panelbrk_test(y + levels, z, T, 'TimeEffects', true, 'UnitEffects', true, ...
                             common{:}, 'Seed', s), ...
               panelbrk_test(y(kept) + levels(kept), z(kept), 'Units', units(kept), ...
                             'Periods', periods(kept), 'TimeEffects', true, 'UnitEffects', true, ...
                             common{:}, 'Seed', s)};
      for v = 1:numel(tests)
        rejected(s, v) = tests{v}.pValue <= 0.05;
      end
    end
    sizes = mean(rejected, 1);
    results(1).size = sizes(1);
    results(2).size = sizes(3);
    fprintf(['\nsize: %d panels without breaks, sup test (1 break, %s) with %d bootstrap ', ...
             'draws, 5%% level (Monte Carlo SE %.1f points at 5%%)\n'], S, opts.SizeStatistic, ...
            opts.TestReplications, 100 * sqrt(0.05 * 0.95 / S));
    fprintf('| test on | rejections at 5%% |\n|---|---|\n');
    for v = 1:numel(sizeLabels)
      fprintf('| %s | %s |\n', sizeLabels{v}, percent(sizes(v)));
    end
  end
end

function [y, z] = simulate(M, T, breaks, delta, factorScale)
  beta = ones(T, 1);
  beta(breaks(1):breaks(2) - 1) = 1 + delta;
  loadings = 0.5 + rand(M, 1);
  factor = factorScale * randn(T, 1);
  z = randn(T, M);
  y = 1 + beta .* z + factor * loadings' + randn(T, M);    % T x M: column i is unit i
  y = y(:);
  z = z(:);
end

% The column (stacked unit by unit) less its mean over each period's units.
function a = period_demeaned(a, M, T)
  byUnit = reshape(a, T, M);
  a = reshape(byUnit - mean(byUnit, 2), T * M, 1);
end

function text = percent(value)
  text = 'not run';
  if isfinite(value)
    text = sprintf('%.1f%%', 100 * value);
  end
end
