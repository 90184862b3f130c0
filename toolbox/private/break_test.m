function [res, draws] = break_test(panel, W, opts)
  % The test of panelbrk_test on a checked panel and options (check_test_options): the statistic
  % from the panelbrk_breaktest module, and its p-value and critical values from the wild
  % bootstrap (signs by unit, by period or by observation as opts.SE asks), or from the asymptotic distribution with few units (opts.bootstrap
  % false). See panelbrk_test for the tests and the fields of res. With opts.TimeEffects the
  % panel is already concentrated (concentrate_time_effects, whose weights panel.timeWeights,
  % and on an unbalanced two-way panel the coupling of the effects, the bootstrap projects
  % every draw by again). draws: the bootstrap statistics in replication order (the last step's
  % for 'sequential'), kept out of res so that displaying a result does not print them.
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  [y, X] = absorb_effects(panel, opts.UnitEffects);
  check_full_rank(collinear_column(X) == 0, opts.UnitEffects);
  levels = [0.10, 0.05, 0.01];
  settings = struct('minRegimeLength', opts.searchLength, 'threads', opts.Threads, ...
                    'seed', opts.Seed, 'replications', 0, 'clusters', 'observations', ...
                    'statistic', opts.Statistic, 'unitEffects', logical(opts.UnitEffects));
  if ~all(panel.observed(:))
    settings.observed = panel.observed;
  end
  if opts.TimeEffects
    settings.periodWeights = panel.timeWeights;
    if ~isempty(panel.effectCoupling)
      % Two-way effects on an unbalanced panel: every draw is projected again exactly.
      settings.unitEffectInverse = panel.effectCoupling.effectWeights.inverse;
    end
  end
  if any(opts.constant)
    settings.constant = opts.constant;
  end
  % The asymptotic distributions depend on the coefficients that break.
  Kb = opts.Kb;
  % The covariance of the Wald statistic and the bootstrap's signs for each 'SE': by unit (the
  % observations with few units, today's heteroskedasticity-robust asymptotic test), by period,
  % classical with signs by observation.
  switch opts.SE
    case 'unit'
      settings.signs = 'units';
      if opts.bootstrap
        settings.clusters = 'units';
      end
    case 'period'
      settings.clusters = 'periods';
      settings.signs = 'periods';
    case 'classical'
      settings.clusters = 'classical';
      settings.signs = 'observations';
    case 'twoway'
      % Signs by the dimension with fewer clusters (MacKinnon, Nielsen and Webb 2021).
      settings.clusters = 'twoway';
      settings.signs = two_way_signs(panel);
    case 'driscoll-kraay'
      % Few units only (check_test_options): the asymptotic test, HAC on the period scores (the
      % F statistic needs no covariance).
      settings.signs = 'periods';
      if strcmp(opts.Statistic, 'wald')
        settings.clusters = 'hac';
      end
  end
  opts.signs = settings.signs;   % for res.method
  % With unit effects the estimator's model shares one set of effects across the regimes: the
  % module then takes the data with the effects in (not demeaned), dates every m (and every
  % draw) by the estimator's search and profiles the effects out of each fit. The sequential
  % test keeps the demeaned form (its regimes are split one at a time), and so does the HAC
  % Wald of few units (its kernel over the period scores has no shared-effects form yet).
  shared = opts.UnitEffects && ~strcmp(opts.Test, 'sequential') && ...
           ~(isfield(settings, 'clusters') && strcmp(settings.clusters, 'hac'));
  if shared
    settings.sharedEffects = true;
    y = panel.y;
    X = panel.X;
    W = full(W);
  end
  if opts.bootstrap
    settings.replications = opts.Replications;
    if ~shared
      check_redemeaning(panel, W, opts);
    end
  end

  res = struct('test', opts.Test, 'statisticName', opts.Statistic, 'se', opts.SE, ...
               'statistic', NaN, 'pValue', NaN, ...
               'criticalValues', NaN(1, 3), 'levels', levels, 'dates', [], 'dateLabels', {{}}, ...
               'numBreaks', [], 'method', '', 'replications', settings.replications, ...
               'draws', zeros(0, 1), 'byDate', zeros(1, 0));
  switch opts.Test
    case {'sup', 'udmax'}
      settings.task = opts.Test;
      settings.breaks = opts.Breaks;
      out = panelbrk_breaktest(y, X, W, T, settings);
      res = fill(res, out, opts, Kb, opts.Breaks);
      if strcmp(opts.Test, 'udmax')
        res.byBreaks = out.byBreaks;
        left = find(isnan(out.byBreaks));
        if ~isempty(left)   % the largest over the m whose statistic is defined, said so
          res.method = sprintf(['%s; m = %s left out of the largest: no positive definite ', ...
                                'covariance at their partitions'], res.method, ...
                               strjoin(arrayfun(@num2str, left, 'UniformOutput', false), ', '));
        end
      end
      res.byDate = out.byDate;
    case 'known'
      settings.task = 'known';
      settings.dates = opts.Dates;
      out = panelbrk_breaktest(y, X, W, T, settings);
      res = fill(res, out, opts, Kb, numel(opts.Dates));
    case 'sequential'
      settings.task = 'sequential';
      steps = struct('nullBreaks', {}, 'statistic', {}, 'pValue', {}, 'criticalValues', {}, ...
                     'dates', {});
      numBreaks = 0;
      for l = 0:opts.Breaks - 1
        settings.breaks = l;
        out = panelbrk_breaktest(y, X, W, T, settings);
        if l > 0 && isnan(out.statistic) && numel(out.dates) == l
          break;   % no regime of the l breaks splits into two of searchLength periods: l it is
        end
        step = fill(res, out, opts, Kb, l + 1);
        steps(end + 1) = struct('nullBreaks', l, 'statistic', step.statistic, ...
                                'pValue', step.pValue, 'criticalValues', step.criticalValues, ...
                                'dates', out.dates);
        if ~(step.pValue <= opts.Level)
          break;
        end
        numBreaks = l + 1;
      end
      last = steps(end);
      res.statistic = last.statistic;
      res.pValue = last.pValue;
      res.criticalValues = last.criticalValues;
      res.method = step.method;
      res.draws = step.draws;
      res.numBreaks = numBreaks;
      % The dates: the least-SSR partition with the number of breaks found (Bai and Perron's
      % global estimate), not the steps' one-at-a-time splits.
      res.dates = zeros(1, 0);
      if numBreaks > 0
        settings.task = 'sup';
        settings.breaks = numBreaks;
        settings.replications = 0;
        out = panelbrk_breaktest(y, X, W, T, settings);
        res.dates = out.dates;
      end
      res.steps = steps;
  end
  res.dateLabels = panel.periodLabels(res.dates)';
  res.periodLabels = panel.periodLabels(:)';
  res.periodValues = panel.periodValues(:)';
  res.level = opts.Level;
  res.minRegimeLength = opts.searchLength;
  res.M = M;
  res.T = T;
  res.K = K;
  draws = res.draws;
  res = rmfield(res, 'draws');
end

% The sign pattern of 'SE', 'twoway': the clustering with fewer clusters ('units' on a tie).
function signs = two_way_signs(panel)
  signs = 'units';
  if panel.T < nnz(any(panel.observed, 2))
    signs = 'periods';
  end
end

% Signs other than by unit move a draw's unit means off zero, and the module demeans each draw
% within units again by each unit's mean: the exact profile of the unit effects on a balanced
% panel or with a diagonal W (and two-way effects carry their own projection), not otherwise.
function check_redemeaning(panel, W, opts)
  if strcmp(opts.signs, 'units') || ~opts.UnitEffects || opts.TimeEffects || all(panel.observed(:))
    return;
  end
  if ~isempty(W) && nnz(W - diag(diag(W))) > 0
    error('panelbrk:invalidOption', ['''SE'', ''%s'' with ''UnitEffects'' on an unbalanced ', ...
          'panel needs a diagonal W: its bootstrap demeans every draw within units again, ', ...
          'and with this W the unit effects are not the units'' means. Use ''SE'', ''unit'', ', ...
          'a diagonal W, or add ''TimeEffects'', true.'], opts.SE);
  end
end

% Statistic, dates, p-value, critical values and method of one call of the module; m the
% breaks of the alternative. A statistic that is not defined is refused (refuse_undefined).
% A draw whose statistic is not defined ('SE', 'twoway': its covariance not positive definite)
% counts as exceeding the observed statistic, so that the p-value is not made smaller by the
% draws it leaves out; the method says how many.
function res = fill(res, out, opts, K, m)
  if isnan(out.statistic)
    refuse_undefined(opts, K, m);
  end
  res.statistic = out.statistic;
  res.dates = out.dates;
  if opts.bootstrap
    res.draws = out.replications;
    undefined = nnz(isnan(out.replications));
    draws = sort(out.replications);   % NaN last: above every value
    draws(end - undefined + 1:end) = Inf;
    B = numel(draws);
    res.pValue = (1 + nnz(draws >= out.statistic)) / (B + 1);
    if B > 0
      at = min(max(ceil((1 - res.levels) * (B + 1)), 1), B);
      res.criticalValues = draws(at)';
    end
    switch opts.signs
      case 'units'
        pattern = 'by unit: %d replications, each unit''s';
        covariance = 'scores clustered by unit';
      case 'periods'
        pattern = 'by period: %d replications, each period''s';
        covariance = 'scores clustered by period';
      case 'observations'
        pattern = 'by observation: %d replications, each observation''s';
        covariance = 'classical covariance s^2 inv(H)';
    end
    if strcmp(opts.SE, 'twoway')
      covariance = 'scores clustered by unit and by period (Cameron-Gelbach-Miller)';
    end
    res.method = sprintf(['wild bootstrap ', pattern, ' restricted residuals times one ', ...
                          'Rademacher sign'], B);
    if strcmp(opts.Statistic, 'wald')
      res.method = [res.method, '; ', covariance];
    end
    if undefined > 0
      res.method = sprintf(['%s; %d draw(s) without a positive definite covariance counted ', ...
                            'as exceeding the statistic'], res.method, undefined);
    end
    res.method = [res.method, dating_text(opts)];
    return;
  end
  if strcmp(opts.Test, 'known')
    % The Wald statistic at known dates is chi-squared with m*K degrees of freedom.
    dof = m * K;
    res.pValue = 1 - gammainc(out.statistic * m / 2, dof / 2);
    res.criticalValues = arrayfun(@(a) chi2_quantile(1 - a, dof) / m, res.levels);
    res.method = sprintf(['asymptotic: chi-squared with %d degrees of freedom; %s (%d ', ...
                          'unit(s): too few for the bootstrap by unit)'], dof, ...
                         asymptotic_form(opts.Statistic, opts.SE), opts.M);
    return;
  end
  [res.pValue, res.criticalValues, eps] = asymptotic(opts.Test, K, m, opts.searchLength / opts.T, ...
                                                     out.statistic);
  if out.statistic == 0
    res.pValue = 1;   % an SSR reduction at rounding level: no evidence (the module's tie rule)
  end
  res.method = sprintf(['asymptotic: Bai-Perron critical values for %d breaking coefficients, ', ...
                        'trimming %.3g, p-value interpolated between tabulated levels ', ...
                        '(0.001 to 0.5: a bound at either end); %s (%d unit(s): too few for ', ...
                        'the bootstrap by unit)%s'], K, eps, asymptotic_form(opts.Statistic, opts.SE), opts.M, ...
                       dating_text(opts));
end

% panelbrk:rankDeficient for a statistic the module found not defined (NaN): no alternative's
% fit with a covariance of full rank. K: the breaking coefficients; m: the alternative's
% breaks (l + 1 for the sequential test of l breaks).
function refuse_undefined(opts, K, m)
  restrictions = K;   % the fewest of the alternatives tested
  switch opts.Test
    case 'sequential'
      what = sprintf('%d against %d break(s)', m - 1, m);
    case 'udmax'
      what = sprintf('no break against 1 to %d breaks', m);
    otherwise
      what = sprintf('no break against %d break(s)', m);
      restrictions = K * m;
  end
  if strcmp(opts.Statistic, 'wald') && strcmp(opts.SE, 'twoway')
    error('panelbrk:rankDeficient', ['The Wald statistic of %s is not defined: its two-way ', ...
          'covariance (by unit plus by period less by observation) is not positive definite at ', ...
          'the partition tested. Use ''SE'', ''unit'' or ''period'', or raise ', ...
          '''MinRegimeLength'' (more periods per regime).'], what);
  end
  clustered = strcmp(opts.Statistic, 'wald') && ...
              (strcmp(opts.SE, 'period') || strcmp(opts.SE, 'unit') && opts.bootstrap);
  if clustered
    by = 'unit';
    note = 'units that repeat one another count as one';
    if strcmp(opts.SE, 'period')
      by = 'period';
      note = 'a regime''s periods are its clusters: raise ''MinRegimeLength''';
    end
    % panelbrk_breaks' 'Criterion', 'sequential' runs this test too; it has no 'Statistic'.
    remedy = 'Test fewer breaks or regressors, or use ''SE'', ''classical'' or ''Statistic'', ''f''';
    if isfield(opts, 'Criterion')
      remedy = 'Use ''SE'', ''classical'', or another ''Criterion'' (''bic'', ''lwz'')';
    end
    error('panelbrk:rankDeficient', ['The Wald statistic of %s is not defined: its ', ...
          'covariance, the scores clustered by %s, is singular at the partition tested, whose ', ...
          'clusters'' scores span fewer directions than its %d restrictions (%s). %s.'], ...
          what, by, restrictions, note, remedy);
  end
  error('panelbrk:rankDeficient', ['The %s statistic of %s is not defined: no partition tested ', ...
        'has regimes whose regressors are identified with residuals left over (a regressor ', ...
        'constant over a regime, or a model that fits y exactly). Check X, or raise ', ...
        '''MinRegimeLength''.'], upper(opts.Statistic), what);
end

% How the dates were found, for res.method: with unit effects the estimator's search.
function text = dating_text(opts)
  text = '';
  hac = strcmp(opts.SE, 'driscoll-kraay') && strcmp(opts.Statistic, 'wald');
  if opts.UnitEffects && ~strcmp(opts.Test, 'sequential') && ~hac
    text = '; unit effects shared by the regimes, every draw dated by the estimator''s unit-effects search';
  end
end

function text = asymptotic_form(statistic, se)
  switch se
    case 'unit'
      text = 'heteroskedasticity-robust Wald';
    case 'period'
      text = 'Wald with scores clustered by period';
    case 'classical'
      text = 'Wald with the classical covariance';
    case 'driscoll-kraay'
      text = ['HAC Wald (the period scores, quadratic spectral kernel, Andrews'' AR(1) plug-in ', ...
              'bandwidth, no prewhitening)'];
  end
  if strcmp(statistic, 'f')
    text = 'F statistic (homoskedastic errors)';
  end
end

% The p-value and critical values (levels 0.10, 0.05, 0.01) from the simulated table, linear in
% the trimming between tabulated values (at most 0.25).
function [pValue, criticalValues, eps] = asymptotic(test, q, m, eps, statistic)
  table = bai_perron_critical_values();
  code = find(strcmp(test, {'sup', 'udmax', 'sequential'}));
  rows = table(table(:, 1) == code & table(:, 2) == q & table(:, 4) == m, :);
  eps = min(max(eps, 0.05), 0.25);
  values = zeros(1, size(rows, 2) - 4);
  for c = 1:numel(values)
    values(c) = interp1(rows(:, 3), rows(:, 4 + c), eps, 'linear');
  end
  tabulated = [0.50, 0.25, 0.10, 0.05, 0.025, 0.01, 0.001];
  criticalValues = values([3, 4, 6]);
  if statistic <= values(1)
    pValue = tabulated(1);
  elseif statistic >= values(end)
    pValue = tabulated(end);
  else
    pValue = exp(interp1(values, log(tabulated), statistic, 'linear'));
  end
  if isnan(statistic)
    pValue = NaN;
  end
end

% The p quantile of the chi-squared distribution with dof degrees of freedom, by bisection.
function x = chi2_quantile(p, dof)
  lo = 0;
  hi = dof + 20 * sqrt(2 * dof) + 50;
  for n = 1:200
    x = (lo + hi) / 2;
    if gammainc(x / 2, dof / 2) < p
      lo = x;
    else
      hi = x;
    end
  end
end
