function results = break_test_study(varargin)
%BREAK_TEST_STUDY Monte Carlo study of panelbrk_test and of the break-date intervals: size at the
%   5% level without a break, power with a small or a moderate break, coverage and width of the
%   95% intervals, beside strucchange's supF on the pooled data (R) on the same samples.
%
%   results = break_test_study('Replications', 1000, 'Output', 'study.md')
%
%   Designs: y_it = x_it' * beta_t + e_it, x_it = (1, z_it), z_it ~ N(0,1), beta = (1, 1), and
%   with a break at period T/2+1 a shift delta*(1, 1), delta = c*sqrt(20/(M*T)), c = 1 (small)
%   or 2 (moderate), so that a break is as hard to find in every design (delta = 0.22 or 0.45
%   at M = T = 20); M in {20, 100}, T in {20, 50}, and without a break also M in {5, 10} at T = 20
%   (where the bootstrap by unit starts to fail). Errors e_it:
%     iid      N(0, 1)
%     ar1      AR(1) within each unit, rho = 0.5, stationary start, unit innovations
%     hetero   sigma_i * N(0, 1), sigma_i ~ U(0.5, 2) per unit
%     factor   lambda_i * f_t + N(0, 1), f_t ~ N(0, 1) common to all units, lambda_i ~ U(0.5, 1.5)
%   The test is 'sup' with one break (MinRegimeLength 2), its p-value from the wild bootstrap by
%   unit, with either statistic: the clustered Wald ('Statistic', 'wald') and the F statistic
%   ('f'). Its size is estimated by the warp-speed method (Giacomini, Politis and White 2013,
%   Econometric Theory 29:567-589): every replication draws one bootstrap sample, and the
%   bootstrap critical value is the 95% quantile of those draws over the replications; power
%   the same way on the break designs. Also reported: the asymptotic test (Bai-Perron 5%
%   critical value, heteroskedasticity-robust Wald) on the same samples, and for the break
%   designs the coverage of the true date by the 95% likelihood-ratio intervals (noise scale
%   clustered by unit, as fit.intervals uses with at least 10 units, and by observation) and
%   their mean width in periods (the count of admitted dates). Monte Carlo standard errors
%   sqrt(p(1-p)/R) are given beside every rate.
%   strucchange: sctest(Fstats(y ~ z, from = 0.15)) on the pooled rows ordered by period, on the
%   first 'StrucchangeReplications' samples of each design with at most 'StrucchangeRows'
%   rows (its Fstats costs about 5 s for one sample of 5,000 rows); skipped with a note where R
%   or strucchange is missing.
%
%   With 'FullBootstrap', B > 0, every replication also runs the whole bootstrap test (B draws)
%   with both statistics, to check the warp-speed estimates (columns "full B").
%   Options: 'Replications' (1000), 'StrucchangeReplications' (200), 'StrucchangeRows' (1000),
%   'Designs' (indices into the design list, default all), 'Output' (a Markdown file),
%   'Save' (a .mat file for the raw results), 'Combine' (a cell array of such files: print their
%   results as one table, in design order, without simulating).
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench');
%     break_test_study('Output', 'build/break-test-study.md');

  opts = struct('Replications', 1000, 'StrucchangeReplications', 200, 'StrucchangeRows', 1000, ...
                'Designs', [], 'Output', '', 'Save', '', 'Combine', {{}}, 'FullBootstrap', 0);
  opts = with_options(opts, varargin);
  designs = study_designs();
  if ~isempty(opts.Combine)
    results = combine(opts.Combine, designs);
    write_table(study_table(results, true), opts.Output);
    return;
  end
  if isempty(opts.Designs)
    opts.Designs = 1:numel(designs);
  end
  haveR = strucchange_available();
  R = opts.Replications;
  table = critical_value_table();
  results = struct('design', {}, 'observed', {}, 'draw', {}, 'observedF', {}, 'drawF', {}, 'full', {}, ...
                   'asymptotic', {}, ...
                   'coveredUnits', {}, 'coveredObservations', {}, 'widthUnits', {}, ...
                   'widthObservations', {}, 'strucchange', {}, 'seconds', {});
  for d = opts.Designs
    design = designs(d);
    observed = NaN(R, 1);
    draw = NaN(R, 1);
    observedF = NaN(R, 1);
    drawF = NaN(R, 1);
    asymptotic = NaN(R, 1);
    full = NaN(R, 2);
    covered = NaN(R, 2);
    width = NaN(R, 2);
    pooled = cell(0, 1);
    started = tic;
    for r = 1:R
      [y, X] = simulate(design, 100000 * d + r);
      T = design.T;
      boot = panelbrk_breaktest(y, X, [], T, struct('task', 'sup', 'breaks', 1, ...
                                'replications', 1, 'seed', r, 'threads', 1));
      observed(r) = boot.statistic;
      draw(r) = boot.replications(1);
      bootF = panelbrk_breaktest(y, X, [], T, struct('task', 'sup', 'breaks', 1, 'statistic', 'f', ...
                                 'replications', 1, 'seed', r, 'threads', 1));
      observedF(r) = bootF.statistic;
      drawF(r) = bootF.replications(1);
      if opts.FullBootstrap > 0
        statistics = {'wald', 'f'};
        for c = 1:2
          whole = panelbrk_breaktest(y, X, [], T, struct('task', 'sup', 'breaks', 1, ...
                                     'statistic', statistics{c}, 'replications', opts.FullBootstrap, ...
                                     'seed', r));
          full(r, c) = (1 + nnz(whole.replications >= whole.statistic)) / (opts.FullBootstrap + 1) <= 0.05;
        end
      end
      h = max(2, ceil(0.05 * T));
      robust = panelbrk_breaktest(y, X, [], T, struct('task', 'sup', 'breaks', 1, ...
                                  'clusters', 'observations', 'minRegimeLength', h, 'threads', 1));
      asymptotic(r) = robust.statistic > critical_value(table, h / T);
      if ~isempty(design.breaks)
        for c = 1:2
          clusters = {'units', 'observations'};
          iv = panelbrk_breaktest(y, X, [], T, struct('task', 'intervals', 'dates', boot.dates, ...
                                  'clusters', clusters{c}));
          covered(r, c) = iv.intervals(1) <= design.breaks && design.breaks <= iv.intervals(2);
          width(r, c) = iv.intervals(2) - iv.intervals(1) + 1;
        end
      end
      if haveR && r <= opts.StrucchangeReplications && numel(y) <= opts.StrucchangeRows
        byPeriod = reshape(permute(reshape([y, X(:, 2)], T, design.M, 2), [2 1 3]), [], 2);
        pooled{end + 1} = byPeriod;
      end
    end
    strucchange = NaN(0, 1);
    if ~isempty(pooled)
      strucchange = strucchange_each(pooled, 'sctest(Fstats(y ~ z, from = 0.15))$p.value', 1);
    end
    results(end + 1) = struct('design', design, 'observed', observed, 'draw', draw, ...
                              'observedF', observedF, 'drawF', drawF, 'full', full, ...
                              'asymptotic', asymptotic, 'coveredUnits', covered(:, 1), ...
                              'coveredObservations', covered(:, 2), 'widthUnits', width(:, 1), ...
                              'widthObservations', width(:, 2), 'strucchange', strucchange, ...
                              'seconds', toc(started));
    fprintf('%s done in %.0f s\n', design.label, toc(started));
  end
  if ~isempty(opts.Save)
    save('-v7', opts.Save, 'results', 'haveR');
  end
  write_table(study_table(results, haveR), opts.Output);
end

function write_table(text, output)
  fprintf('%s', text);
  if ~isempty(output)
    fid = fopen(output, 'w');
    fprintf(fid, '%s', text);
    fclose(fid);
  end
end

% The results of several runs (their 'Save' files), in the order of the design list; a design
% run twice counts as in the later file, which keeps an earlier strucchange result when it has
% none of its own (a rerun with 'StrucchangeRows', 0).
function results = combine(files, designs)
  results = [];
  for f = 1:numel(files)
    saved = load(files{f});
    part = saved.results;
    if ~isfield(part, 'full')
      for k = 1:numel(part)
        part(k).full = NaN(numel(part(k).observed), 2);
      end
    end
    if ~isempty(results)
      part = orderfields(part, results);
    end
    results = [results, part];
  end
  labels = {designs.label};
  order = cellfun(@(d) find(strcmp(labels, d.label)), {results.design});
  keep = false(size(order));
  for k = 1:numel(order)
    later = find(order(k + 1:end) == order(k), 1, 'last');
    keep(k) = isempty(later);
    if ~keep(k) && isempty(results(k + later).strucchange)
      results(k + later).strucchange = results(k).strucchange;
    end
  end
  results = results(keep);
  [~, sorted] = sort(order(keep));
  results = results(sorted);
end

function designs = study_designs()
  designs = struct('label', {}, 'errors', {}, 'M', {}, 'T', {}, 'size', {}, 'breaks', {}, 'delta', {});
  sizes = {'none', 0; 'small', 1; 'moderate', 2};
  for e = {'iid', 'ar1', 'hetero', 'factor'}
    for M = [20, 100]
      for T = [20, 50]
        for s = 1:3
          breaks = [];
          if sizes{s, 2} > 0
            breaks = T / 2 + 1;
          end
          designs(end + 1) = struct('label', sprintf('%s M=%d T=%d %s', e{1}, M, T, sizes{s, 1}), ...
                                    'errors', e{1}, 'M', M, 'T', T, 'size', sizes{s, 1}, ...
                                    'breaks', breaks, 'delta', sizes{s, 2} * sqrt(20 / (M * T)));
        end
      end
    end
  end
  for e = {'iid', 'ar1', 'hetero'}
    for M = [5, 10]
      designs(end + 1) = struct('label', sprintf('%s M=%d T=20 none', e{1}, M), 'errors', e{1}, ...
                                'M', M, 'T', 20, 'size', 'none', 'breaks', [], 'delta', 0);
    end
  end
end

function [y, X] = simulate(design, seed)
  seed_random(seed);
  M = design.M;
  T = design.T;
  z = randn(T, M);
  u = randn(T, M);
  switch design.errors
    case 'iid'
      e = u;
    case 'ar1'
      e = zeros(T, M);
      e(1, :) = u(1, :) / sqrt(1 - 0.25);
      for t = 2:T
        e(t, :) = 0.5 * e(t - 1, :) + u(t, :);
      end
    case 'hetero'
      e = u .* (0.5 + 1.5 * rand(1, M));
    case 'factor'
      e = randn(T, 1) * (0.5 + rand(1, M)) + u;
  end
  shift = zeros(T, 1);
  if ~isempty(design.breaks)
    shift(design.breaks:end) = design.delta;
  end
  Y = (1 + shift) + (1 + shift) .* z + e;    % T x M
  y = Y(:);
  X = [ones(M * T, 1), z(:)];
end

% The toolbox's table of asymptotic critical values (a private function, read from a copy).
function table = critical_value_table()
  here = fileparts(mfilename('fullpath'));
  file = fullfile(here, '..', 'toolbox', 'private', 'bai_perron_critical_values.m');
  folder = tempname();
  mkdir(folder);
  copyfile(file, folder);
  addpath(folder);
  table = bai_perron_critical_values();
  rmpath(folder);
  rmdir(folder, 's');
end

% The 5% critical value of supF(1) for the two breaking coefficients at trimming eps, linear
% between the tabulated trimmings as panelbrk_test interpolates.
function value = critical_value(table, eps)
  rows = table(table(:, 1) == 1 & table(:, 2) == 2 & table(:, 4) == 1, :);
  value = interp1(rows(:, 3), rows(:, 8), min(max(eps, 0.05), 0.25));
end

function ok = strucchange_available()
  [status, ~] = system('Rscript -e "suppressMessages(library(strucchange))" 2>/dev/null');
  ok = status == 0;
end

function text = study_table(results, haveR)
  rate = @(x) sprintf('%.1f (%.1f)', 100 * mean(x), 100 * sqrt(mean(x) * (1 - mean(x)) / numel(x)));
  lines = {'| design | bootstrap, Wald | bootstrap, F | full bootstrap, Wald | full bootstrap, F | asymptotic | strucchange supF | coverage, units | width, units | coverage, obs. | width, obs. | s |', ...
           '|---|---|---|---|---|---|---|---|---|---|---|---|'};
  for k = 1:numel(results)
    res = results(k);
    d = res.design;
    % Warp speed: the bootstrap critical value is the 95% quantile of the design's own draws.
    draws = sort(res.draw);
    boot = rate(res.observed > draws(ceil(0.95 * numel(draws))));
    draws = sort(res.drawF);
    bootF = rate(res.observedF > draws(ceil(0.95 * numel(draws))));
    sc = 'skipped: R/strucchange missing';
    if haveR && isempty(res.strucchange)
      sc = 'skipped: too many rows for its Fstats';
    elseif haveR
      sc = sprintf('%s, R = %d', rate(res.strucchange < 0.05), numel(res.strucchange));
    end
    cu = '';
    wu = '';
    co = '';
    wo = '';
    if ~isempty(d.breaks)
      cu = rate(res.coveredUnits);
      wu = sprintf('%.2f', mean(res.widthUnits));
      co = rate(res.coveredObservations);
      wo = sprintf('%.2f', mean(res.widthObservations));
    end
    fullWald = '';
    fullF = '';
    if isfield(res, 'full') && ~any(isnan(res.full(:)))
      fullWald = rate(res.full(:, 1));
      fullF = rate(res.full(:, 2));
    end
    lines{end + 1} = sprintf('| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.0f |', d.label, boot, bootF, fullWald, fullF, ...
                             rate(res.asymptotic), sc, cu, wu, co, wo, res.seconds);
  end
  text = sprintf('%s\n', lines{:});
  text = sprintf(['Rates in %% with Monte Carlo standard errors in brackets; %d replications per ', ...
                  'design.\n\n%s'], numel(results(1).observed), text);
end
