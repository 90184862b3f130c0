function results = break_dating_study(varargin)
%BREAK_DATING_STUDY Monte Carlo study of panelbrk_breaks: how often it finds the right number
%   of common breaks, how close its dates are, and how long one fit takes.
%
%   results = break_dating_study('Replications', 100, 'Output', 'study.md')
%
%   Designs: y_it = x_it' * beta_t + e_it with e_it ~ N(0,1), 0, 1 or 2 common breaks of a
%   small or a moderate size, M in {20, 100} units, T in {20, 50} periods (20 designs), plus 4
%   designs with unit effects. Without unit effects x_it = (1, z_it), z_it ~ N(0,1),
%   beta = (1, 1) in the first regime; each break adds delta*(1, 1) (first break) or
%   delta*(-1, 1) (second), delta = 0.35 (small) or 0.7 (moderate); one break at T/2+1, two
%   at T/3+1 and 2T/3+1. With unit effects y_it = a_i + x_it' * beta_t + e_it, a_i ~ N(0,1),
%   x_it = (z1_it + a_i/2, z2_it), two moderate breaks, fitted with 'UnitEffects', true.
%
%   Every replication is fitted with the defaults and with each variant (same data), so the
%   variants are compared pair by pair. Reported per design: the share of replications with
%   the right number of breaks (defaults; the lasso's own choice, before the second step; each
%   variant; and the exhaustive search below), the mean Hausdorff distance in periods between
%   the true and the estimated dates (over the replications that found at least one break, in
%   designs with breaks), the mean time of one default fit, and the share of replications in
%   which the defaults reach the exhaustive search's criterion value.
%
%   The exhaustive search minimises the same BIC over every set of up to 6 break dates with
%   regimes of at least 2 periods, by dynamic programming over the SSR of every segment
%   (Bai and Perron 2003); it is exact where the SSR adds up over regimes, that is without
%   unit effects, and is not run with them.
%
%   Options: 'Replications' (100), 'Output' (a file for the Markdown table; default none),
%   'Variants' (a cell array of {label, {name-value options of panelbrk_breaks}} pairs;
%   default exponent 2, criterion LWZ, minimum regime length 1).
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     break_dating_study('Output', 'build/break-dating-study.md');

  opts = struct('Replications', 100, 'Output', '', ...
                'Variants', {{{'exponent 2', {'AdaptiveExponent', 2}}, ...
                              {'LWZ', {'Criterion', 'lwz'}}, ...
                              {'min. regime 1', {'MinRegimeLength', 1}}}});
  opts = with_options(opts, varargin);
  designs = study_designs();
  V = numel(opts.Variants);
  R = opts.Replications;
  results = struct('design', {}, 'correct', {}, 'correctLasso', {}, 'correctVariant', {}, ...
                   'correctExhaustive', {}, 'atOptimum', {}, 'hausdorff', {}, 'seconds', {}, ...
                   'secondsExhaustive', {});
  for d = 1:numel(designs)
    design = designs(d);
    correct = false(R, 1);
    correctLasso = false(R, 1);
    correctVariant = false(R, V);
    correctExhaustive = NaN(R, 1);
    atOptimum = NaN(R, 1);
    distance = NaN(R, 1);
    seconds = zeros(R, 1);
    secondsExhaustive = NaN(R, 1);
    for r = 1:R
      seed_random(1000 * d + r);
      [y, X] = simulate(design);
      fitOptions = {'UnitEffects', design.unitEffects};
      started = tic;
      fit = panelbrk_breaks(y, X, design.T, fitOptions{:});
      seconds(r) = toc(started);
      correct(r) = numel(fit.breaks) == numel(design.breaks);
      correctLasso(r) = numel(fit.lassoBreaks) == numel(design.breaks);
      if ~isempty(design.breaks) && ~isempty(fit.breaks)
        distance(r) = hausdorff_distance(fit.breaks, design.breaks);
      end
      if ~design.unitEffects
        started = tic;
        [optimum, count] = exhaustive_bic(y, X, design.M, design.T, 2, 6);
        secondsExhaustive(r) = toc(started);
        correctExhaustive(r) = count == numel(design.breaks);
        atOptimum(r) = fit.criterion <= optimum + 1e-9 * abs(optimum);
      end
      for v = 1:V
        variant = panelbrk_breaks(y, X, design.T, fitOptions{:}, opts.Variants{v}{2}{:});
        correctVariant(r, v) = numel(variant.breaks) == numel(design.breaks);
      end
    end
    found = ~isnan(distance);
    results(d).design = design;
    results(d).correct = mean(correct);
    results(d).correctLasso = mean(correctLasso);
    results(d).correctVariant = mean(correctVariant, 1);
    results(d).correctExhaustive = mean(correctExhaustive);
    results(d).atOptimum = mean(atOptimum);
    results(d).hausdorff = mean(distance(found));
    results(d).seconds = mean(seconds);
    results(d).secondsExhaustive = mean(secondsExhaustive);
    fprintf('%s\n', table_row(results(d)));
  end
  table = study_table(results, opts.Variants, R);
  fprintf('\n%s', table);
  if ~isempty(opts.Output)
    handle = fopen(opts.Output, 'w');
    fprintf(handle, '%s', table);
    fclose(handle);
  end
end

function designs = study_designs()
  designs = struct('M', {}, 'T', {}, 'breaks', {}, 'size', {}, 'label', {}, 'unitEffects', {});
  sizes = {'small', 0.35; 'moderate', 0.7};
  for M = [20, 100]
    for T = [20, 50]
      designs(end + 1) = design(M, T, [], 0, '-', false);
      for s = 1:2
        designs(end + 1) = design(M, T, floor(T / 2) + 1, sizes{s, 2}, sizes{s, 1}, false);
      end
      for s = 1:2
        designs(end + 1) = design(M, T, round(T * [1, 2] / 3) + 1, sizes{s, 2}, sizes{s, 1}, false);
      end
    end
  end
  for M = [20, 100]
    for T = [20, 50]
      designs(end + 1) = design(M, T, round(T * [1, 2] / 3) + 1, 0.7, 'moderate', true);
    end
  end
end

function d = design(M, T, breaks, size, label, unitEffects)
  d = struct('M', M, 'T', T, 'breaks', breaks, 'size', size, 'label', label, ...
             'unitEffects', unitEffects);
end

function [y, X] = simulate(design)
  M = design.M;
  T = design.T;
  N = M * T;
  steps = [1, 1; -1, 1] * design.size;
  beta = repmat([1, 1], T, 1);
  for b = 1:numel(design.breaks)
    beta(design.breaks(b):end, :) = beta(design.breaks(b):end, :) + steps(b, :);
  end
  period = repmat((1:T)', M, 1);
  if design.unitEffects
    effect = kron(randn(M, 1), ones(T, 1));
    X = [randn(N, 1) + effect / 2, randn(N, 1)];
  else
    effect = zeros(N, 1);
    X = [ones(N, 1), randn(N, 1)];
  end
  y = effect + sum(X .* beta(period, :), 2) + randn(N, 1);
end

% The lowest BIC over all sets of at most maxBreaks breaks with regimes of at least minLength
% periods, and its number of breaks; W = I, no unit effects.
function [best, count] = exhaustive_bic(y, X, M, T, minLength, maxBreaks)
  K = size(X, 2);
  N = M * T;
  A = zeros(K, K, T + 1);
  b = zeros(K, T + 1);
  q = zeros(1, T + 1);
  for t = 1:T
    rows = t:T:N;
    A(:, :, t + 1) = A(:, :, t) + X(rows, :)' * X(rows, :);
    b(:, t + 1) = b(:, t) + X(rows, :)' * y(rows);
    q(t + 1) = q(t) + y(rows)' * y(rows);
  end
  segment = Inf(T, T);
  for first = 1:T
    for last = first + minLength - 1:T
      Ar = A(:, :, last + 1) - A(:, :, first);
      br = b(:, last + 1) - b(:, first);
      segment(first, last) = q(last + 1) - q(first) - br' * (Ar \ br);
    end
  end
  total = segment(1, :);
  best = N * log(total(T) / N) + K * log(N);
  count = 0;
  for m = 1:maxBreaks
    previous = total;
    for last = T:-1:1
      options = previous(1:last - 1) + segment(2:last, last)';
      total(last) = min([options, Inf]);
    end
    value = N * log(total(T) / N) + (K * (m + 1) + m) * log(N);
    if value < best
      best = value;
      count = m;
    end
  end
end

function row = table_row(result)
  d = result.design;
  effects = '';
  if d.unitEffects
    effects = ', unit effects';
  end
  dates = '-';
  if ~isempty(d.breaks)
    dates = strjoin(arrayfun(@(b) sprintf('%d', b), d.breaks, 'UniformOutput', false), ', ');
  end
  variants = strjoin(arrayfun(@(v) sprintf(' %.0f |', 100 * v), result.correctVariant, ...
                             'UniformOutput', false), '');
  row = sprintf('| %d | %d | %d (%s) | %s%s | %.0f | %.0f |%s %s | %s | %s | %.1f | %s |', ...
                d.M, d.T, numel(d.breaks), dates, d.label, effects, 100 * result.correct, ...
                100 * result.correctLasso, variants, ...
                or_dash('%.0f', 100 * result.correctExhaustive), ...
                or_dash('%.0f', 100 * result.atOptimum), or_dash('%.2f', result.hausdorff), ...
                1000 * result.seconds, or_dash('%.1f', 1000 * result.secondsExhaustive));
end

% The value in the format, or '-' where it was not measured (NaN).
function text = or_dash(format, value)
  text = '-';
  if ~isnan(value)
    text = sprintf(format, value);
  end
end

function table = study_table(results, variants, R)
  labels = cellfun(@(v) sprintf(' %% right, %s |', v{1}), variants, 'UniformOutput', false);
  head = ['| M | T | breaks (dates) | size | % right number | % right, lasso alone |', ...
          labels{:}, ' % right, exhaustive search | % at the exhaustive optimum |', ...
          ' mean Hausdorff distance | ms per fit | ms per exhaustive search |'];
  rule = ['|', repmat(' --- |', 1, 11 + numel(variants))];
  rows = arrayfun(@table_row, results, 'UniformOutput', false);
  table = sprintf('%s\n', head, rule, rows{:}, '', sprintf('(%d replications per design)', R));
end
