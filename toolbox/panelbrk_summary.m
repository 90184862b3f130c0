function varargout = panelbrk_summary(fit, varargin)
%PANELBRK_SUMMARY Summary of a panelbrk_breaks fit: the breaks, how they were chosen, and the
%   coefficients of every regime with standard errors (clustered by unit, or as 'SE' chose).
%
%   panelbrk_summary(fit)                      prints the summary as plain text
%   text = panelbrk_summary(fit)               returns it as a char row (lines end in newlines)
%   panelbrk_summary(fit, 'Format', format)    format 'text' (default), 'latex' or 'markdown'
%   panelbrk_summary(..., Name, Value)         the table options below
%   panelbrk_summary(res, 'Format', format)    a panelbrk_test result: the test, statistic,
%                                              p-value, critical values, dates (as labels)
%                                              and method; the steps of 'sequential' and each
%                                              m of 'udmax'
%
%   Every format has the regime table, one column per regime and one row per regressor, each
%   refitted coefficient above its standard error in parentheses, then rows for the
%   observations N, the units and periods, the breaks, the effects and the kind of standard
%   error, and, with a break test ('Test', or the fit's own fit.test), its statistic and p-value
%   (a bootstrap p-value at its bound 1/(draws+1) shown as "< 0.001" for 999 draws). Below the
%   table a plain line says when the chosen breaks are not significant at 5% by that test (or
%   when it rejects no break where none were chosen), and another gives Pesaran's CD of the
%   residuals (fit.cd) and, when it rejects at 5%, what it calls for ('TimeEffects', true or
%   'SE', 'period'). The text and Markdown formats add
%   what the table needs to be read: the panel (with its number of observed pairs when
%   unbalanced, and the rows omitted for a NaN), how the breaks were chosen, the standard
%   errors in full (fit.seDescription; by default by unit clusters, the sandwich with the
%   small-sample factor M/(M-1)*(N-1)/(N-P), N the observations, M the units observed and
%   P = K*(m+1) regime coefficients, the factor of HC1 for clusters; below 5 units HAC, its
%   kernel and bandwidth rule named) and, when the fit has them
%   (fit.intervals), the intervals of the break dates (marked (Bai) for 'IntervalMethod', 'bai').
%     'text'      the summary for the console; it adds the best partition for each number of
%                 breaks (fit.byNumBreaks) and the penalised coefficients at the chosen
%                 lambda (the mean over each regime; shrunk towards each other, so they
%                 understate every change) for comparison.
%     'latex'     a table float for a paper: booktabs rules (\usepackage{booktabs}), a short
%                 caption and a label, minus signs as $-$, the intervals and the test's
%                 method in a note below the tabular.
%     'markdown'  a paragraph of facts and a pipe table (and a table of the break intervals).
%
%   Table options (also those of panelbrk_table)
%     'Caption'   the LaTeX caption (text, escaped for LaTeX); default: the breaks and the kind
%                 of standard error in one sentence
%     'Label'     the LaTeX label, default 'tab:breaks'; '' for none
%     'Stars'     true to mark coefficients by |coef/se| against the normal's two-sided
%                 critical values: * 10%, ** 5%, *** 1% (default false)
%     'Test'      a panelbrk_test result on the same model, shown in the rows "Break test" and
%                 "p-value" (default: the fit's own fit.test when it has one)
%     'Regimes'   the regimes shown, e.g. 1:3 and then 4:6: a table too wide for the page
%                 (with the article class, about five regimes of years fit) is split into
%                 column blocks this way (default all)
%
%   Errors: panelbrk:invalidFit (fit is not what panelbrk_breaks returns, or was changed so
%   that its breaks or intervals are not periods of its panel, or its regimes do not match its
%   breaks), panelbrk:unknownOption, panelbrk:nameValuePair, panelbrk:invalidOption,
%   panelbrk:tooFewInputs (no fit), panelbrk:tooManyOutputs (more than one output).
%
%   See also PANELBRK_BREAKS, PANELBRK_TABLE, PANELBRK_PLOT.

  check_call('panelbrk_summary', nargin, 1, nargout, 1, ...
             'panelbrk_summary(fit) or text = panelbrk_summary(fit, ''Format'', f)');
  if is_test_result(fit)
    opts = parse_options(struct('Format', 'text'), varargin, 'panelbrk_summary');
    format = option_choice(opts.Format, 'Format', {'text', 'latex', 'markdown'});
    lines = test_summary(fit, format);
    emit(sprintf('%s\n', lines{:}), nargout);
    if nargout > 0
      varargout{1} = sprintf('%s\n', lines{:});
    end
    return
  end
  check_fit(fit, 'panelbrk_summary');
  defaults = struct('Format', 'text', 'Caption', [], 'Label', 'tab:breaks', 'Stars', false, ...
                    'Test', [], 'Regimes', []);
  opts = parse_options(defaults, varargin, 'panelbrk_summary');
  format = option_choice(opts.Format, 'Format', {'text', 'latex', 'markdown'});
  opts = check_table_options(opts, {fit}, 'panelbrk_summary');
  facts = fit_facts(fit);
  grid = regime_table({fit}, opts);
  grid.notes = [grid.notes, verdict_notes(fit, opts.Tests{1})];
  switch format
    case 'text'
      lines = text_summary(fit, facts, grid);
    case 'latex'
      caption = opts.Caption;
      if isempty(caption)
        caption = sprintf('Regime coefficients with %s; standard errors (%s) in parentheses.', ...
                          breaks_phrase(fit.breakLabels), grid.footer{strcmp(grid.footer(:, 1), 'Standard errors'), 2});
      end
      grid.notes = [{[strtok(se_text(fit), ':'), '.']}, intervals_note(facts), grid.notes];
      lines = render_table(grid, 'latex', caption, opts.Label);
    case 'markdown'
      lines = markdown_summary(fit, facts, grid);
  end
  summary = sprintf('%s\n', lines{:});
  emit(summary, nargout);
  if nargout > 0
    varargout{1} = summary;
  end
end

% Plain lines below the table: whether the test shown (res, else fit.test) finds the chosen
% breaks significant at 5% (said only when it does not, or when it finds breaks where none were
% chosen), a test the fit's model was refused, and Pesaran's CD of the residuals with what it
% calls for when it rejects.
function notes = verdict_notes(fit, res)
  notes = {};
  if isempty(res) && isfield(fit, 'test')
    res = fit.test;
  end
  m = numel(fit.breaks);
  if is_test_result(res)
    if m > 0 && ~(res.pValue <= 0.05)
      notes{end + 1} = sprintf(['The %s chosen %s not significant at 5%%: the %s test of no ', ...
                                'break gives %s.'], count_text(m, 'break'), ...
                               pick(m == 1, 'is', 'are'), res.test, p_phrase(res));
    elseif m == 0 && res.pValue <= 0.05
      notes{end + 1} = sprintf(['No break was chosen, but the %s test rejects no break at 5%% ', ...
                                '(%s).'], res.test, p_phrase(res));
    end
  elseif isstruct(res) && isfield(res, 'refused')
    notes{end + 1} = sprintf('No break test: panelbrk_test refused this model (%s).', res.refused);
  elseif isstruct(res) && isfield(res, 'leftOut')
    notes{end + 1} = sprintf('No break test: %s.', res.leftOut);
  end
  if isfield(fit, 'cd') && ~isempty(fit.cd) && ~isnan(fit.cd.statistic)
    line = sprintf('Pesaran''s CD of the residuals %.2f (%s)', fit.cd.statistic, ...
                   p_phrase(struct('pValue', fit.cd.pValue)));
    if fit.cd.pValue < 0.05
      if any(strcmp(field_or(fit, 'seType', 'unit'), {'period', 'twoway', 'driscoll-kraay'}))
        line = sprintf('%s: units correlated, which ''SE'', ''%s'' allows for.', line, fit.seType);
      elseif field_or(fit, 'timeEffects', false)
        line = sprintf(['%s: units correlated beyond the time effects, which clustering by ', ...
                        'unit and the default test assume away; use ''SE'', ''period'' or ', ...
                        '''twoway''.'], line);
      else
        line = sprintf(['%s: units correlated, which clustering by unit and the default test ', ...
                        'assume away; use ''TimeEffects'', true (a common shock) or ''SE'', ', ...
                        '''period''.'], line);
      end
    else
      line = [line, '.'];
    end
    notes{end + 1} = line;
  end
end

% "p = 0.123" or "p < 0.001".
function text = p_phrase(res)
  text = p_value_text(res);
  if text(1) ~= '<'
    text = ['= ', text];
  end
  text = ['p ', text];
end

function text = pick(condition, yes, no)
  text = no;
  if condition
    text = yes;
  end
end

function emit(summary, outputs)
  if outputs == 0
    fprintf('%s', summary);
  end
end

function text = count_text(n, noun)
  text = sprintf('%d %s', n, noun);
  if n ~= 1
    text = [text, 's'];
  end
end

% A panelbrk_test result: the hypotheses, the statistic and its p-value, the critical values,
% the dates as labels and how the p-value was found; the steps of a sequential test and the
% statistic of each m of UDmax.
function lines = test_summary(res, format)
  statistic = 'Wald';
  if strcmp(res.statisticName, 'f')
    statistic = 'F';
  end
  switch res.test
    case 'sup'
      hypotheses = sprintf('no break against %s', count_text(numel(res.dates), 'break'));
    case 'udmax'
      hypotheses = sprintf('no break against 1 to %d', numel(res.byBreaks));
    case 'sequential'
      hypotheses = 'l against l+1 breaks, from l = 0 until a test does not reject';
    otherwise
      hypotheses = sprintf('no break against the %s given', count_text(numel(res.dates), 'break'));
  end
  levels = arrayfun(@(v, a) sprintf('%.2f (%g%%)', v, 100 * a), res.criticalValues, res.levels, ...
                    'UniformOutput', false);
  dates = 'none';
  if ~isempty(res.dateLabels)
    dates = strjoin(res.dateLabels(:)', ', ');
  end
  rows = {'Test', sprintf('%s, %s', res.test, hypotheses); ...
          'Panel', sprintf('%d units, %d periods, %d regressors', res.M, res.T, res.K); ...
          'Statistic', sprintf('%s %.2f', statistic, res.statistic); ...
          'p-value', p_value_text(res); ...
          'Critical values', strjoin(levels, ', '); ...
          'Dates', dates; ...
          'p-value from', res.method};
  if strcmp(res.test, 'sequential')
    rows(end + 1, :) = {'Breaks found', sprintf('%d at level %g', res.numBreaks, res.level)};
    for step = res.steps(:)'
      rows(end + 1, :) = {sprintf('%d against %d', step.nullBreaks, step.nullBreaks + 1), ...
                          sprintf('%s %.2f, p-value %s', statistic, step.statistic, ...
                                  p_value_text(setfield(res, 'pValue', step.pValue)))};
    end
  elseif strcmp(res.test, 'udmax')
    for m = 1:numel(res.byBreaks)
      rows(end + 1, :) = {count_text(m, 'break'), sprintf('%s %.2f', statistic, res.byBreaks(m))};
    end
  end
  switch format
    case 'text'
      width = max(cellfun(@numel, rows(:, 1))) + 2;
      lines = [{'Test for common breaks in a panel regression'}, ...
               cellfun(@(a, b) ['  ', a, blanks(width - numel(a)), b], rows(:, 1)', rows(:, 2)', ...
                       'UniformOutput', false)];
    case 'markdown'
      lines = [{'| Test for common breaks | |', '| --- | --- |'}, ...
               cellfun(@(a, b) ['| ', markdown_escape(a), ' | ', markdown_escape(b), ' |'], ...
                       rows(:, 1)', rows(:, 2)', 'UniformOutput', false)];
    case 'latex'
      cells = cellfun(@(a, b) [latex_escape(a), ' & ', strrep(latex_escape(b), '<', '$<$'), ' \\'], ...
                      rows(:, 1)', rows(:, 2)', 'UniformOutput', false);
      lines = [{'\begin{table}[htbp]', '\centering', '\caption{Test for common breaks.}', ...
                '\begin{tabular}{lp{0.7\linewidth}}', '\toprule'}, cells, ...
               {'\bottomrule', '\end{tabular}', '\end{table}'}];
  end
end

function facts = fit_facts(fit)
  labels = fit.periodLabels;
  yesNo = {'no', 'yes'};
  effects = sprintf('unit effects %s', yesNo{1 + fit.unitEffects});
  if field_or(fit, 'timeEffects', false)
    effects = sprintf('%s; time effects yes', effects);
  end
  constant = constant_regressors_of(fit);
  if any(constant)
    effects = sprintf('%s; the same in every regime: %s', effects, strjoin(fit.names(constant), ', '));
  end
  weighting = 'identity';
  if ~isempty(field_or(fit, 'fglsWeights', []))
    weighting = 'fgls (1/s_i^2, each unit''s variance estimated)';
  elseif fit.weighted
    weighting = 'as given';
  end
  name = upper(fit.criterionName);
  facts.panel = sprintf('%d units, %d periods (%s to %s), %d regressors; W %s; %s', ...
                        fit.M, fit.T, labels{1}, labels{end}, fit.K, weighting, effects);
  if observation_counts(fit) < fit.M * fit.T
    facts.panel = sprintf('%s; unbalanced: %d of %d (unit, period) pairs observed', ...
                          facts.panel, fit.N, fit.M * fit.T);
  end
  if isfield(fit, 'omitted') && fit.omitted.count > 0
    facts.panel = sprintf('%s (%d rows with a NaN omitted)', facts.panel, fit.omitted.count);
  end
  facts.breaks = sprintf('Breaks: %d%s', numel(fit.breaks), list_of(', at ', fit.breakLabels));
  facts.choice = sprintf('%s; lasso path over %d lambdas (%s): lambda = %.4g, lambdaMax = %.4g', ...
                         selection_text(fit, name), numel(fit.path.lambda), fit.method, ...
                         fit.lambda, fit.lambdaMax);
  weights = 'given break weights';
  if ~isempty(fit.adaptiveExponent)
    weights = sprintf('adaptive weights, exponent %g', fit.adaptiveExponent);
  end
  facts.settings = sprintf('%s; regimes of at least %d periods; the lasso alone gave %s', ...
                           weights, fit.minRegimeLength, breaks_text(labels(fit.lassoBreaks)));
  facts.fit = sprintf('Weighted SSR %.6g, %s %.6g', fit.ssr, name, fit.criterion);
  facts.convergence = '';
  if ~all(fit.convergence.converged)
    facts.convergence = sprintf('Warning: %d lambdas of the path did not converge', ...
                                nnz(~fit.convergence.converged));
  end
  facts.se = se_text(fit);
  facts.heads = arrayfun(@(r) regime_span(r, labels), fit.regimes, 'UniformOutput', false);
  facts.intervals = {};
  if isfield(fit, 'intervals') && ~isempty(fit.intervals)
    level = 0.95;
    if isfield(fit, 'intervalLevel') && ~isempty(fit.intervalLevel)
      level = fit.intervalLevel;
    end
    facts.intervalHead = sprintf('%g%% interval of the first period', 100 * level);
    if isfield(fit, 'intervalMethod') && strcmp(fit.intervalMethod, 'bai')
      facts.intervalHead = [facts.intervalHead, ' (Bai)'];
    end
    bounds = fit.intervalLabels;
    facts.intervals = cell(numel(fit.breaks), 2);
    for b = 1:numel(fit.breaks)
      facts.intervals(b, :) = {fit.breakLabels{b}, sprintf('[%s, %s]', bounds{b, 1}, bounds{b, 2})};
    end
    facts.intervalLine = sprintf('%s: %s', facts.intervalHead, ...
                                 strjoin(strcat(facts.intervals(:, 1)', {' '}, facts.intervals(:, 2)'), ', '));
  end
end

function lines = text_summary(fit, facts, grid)
  lines = {'Common breaks in a panel regression', ['  ', facts.panel], ['  ', facts.breaks]};
  if ~isempty(facts.intervals)
    lines{end + 1} = ['  ', facts.intervalLine];
  end
  % The choice on two lines: how the breaks were chosen, then the lasso path's part.
  cut = strfind(facts.choice, '; ');
  lines = [lines, {['  ', facts.choice(1:cut(1) - 1), ';'], ...
                   ['  ', facts.choice(cut(1) + 2:end), ';'], ['  ', facts.settings], ...
                   ['  ', facts.fit]}];
  if ~isempty(facts.convergence)
    lines{end + 1} = ['  ', facts.convergence];
  end
  lines = [lines, {'', 'Refitted coefficients by regime (standard errors in parentheses)'}, ...
           render_table(grid, 'text', '', ''), {['  ', facts.se]}];
  lines = [lines, by_num_breaks_lines(fit)];
  lines{end + 1} = '';
  lines{end + 1} = 'Penalised coefficients at the chosen lambda (mean over each regime)';
  nameWidth = max(cellfun(@numel, fit.names)) + 2;
  columnWidth = max([12, cellfun(@numel, facts.heads) + 2]);
  cells = sprintf('%%%ds', columnWidth);
  lines{end + 1} = [blanks(nameWidth), sprintf(cells, facts.heads{:})];
  for k = 1:fit.K
    penalised = arrayfun(@(r) sprintf('%.4f', r.penalised(k)), fit.regimes, 'UniformOutput', false);
    lines{end + 1} = [pad(fit.names{k}, nameWidth), sprintf(cells, penalised{:})];
  end
end

% The best partition for each number of breaks (fit.byNumBreaks), to choose again by eye.
function lines = by_num_breaks_lines(fit)
  lines = {};
  if ~isfield(fit, 'byNumBreaks') || isempty(fit.byNumBreaks.numBreaks)
    return;
  end
  table = fit.byNumBreaks;
  unproven = ~field_or(table, 'exact', true(size(table.ssr)));
  how = 'the least SSR for each';
  if any(constant_regressors_of(fit)) && ~fit.unitEffects
    how = 'the best the alternating partial-break search found for each';
  elseif any(unproven)
    how = 'the least SSR for each; * the best found where the search stopped at its budget';
  end
  lines = {'', sprintf('By number of breaks (%s)', how), ...
           sprintf('  %6s %14s %14s %14s  %s', 'breaks', 'SSR', 'BIC', 'LWZ', 'dates')};
  for m = 1:numel(table.numBreaks)
    dates = strjoin(fit.periodLabels(table.dates{m})', ' ');
    mark = '';
    if unproven(m)
      mark = '*';
    elseif any(unproven)
      mark = ' ';
    end
    lines{end + 1} = sprintf('  %6d %14.6g%s %14.6g %14.6g  %s', table.numBreaks(m), table.ssr(m), ...
                             mark, table.bic(m), table.lwz(m), dates);
  end
  if fit.unitEffects && isfield(table, 'examined')
    if any(unproven)
      gap = table.ssr(unproven) - table.lowerBound(unproven);
      [~, widest] = max(gap ./ table.ssr(unproven));
      rows = table.numBreaks(unproven);
      lines{end + 1} = sprintf(['  Unit-effects search: %d SSRs; no proof for m = %s within its budget: ', ...
                                'the least SSR of m = %d is at least %.6g (gap %.3g%%)'], ...
                               sum(table.examined), strjoin(arrayfun(@num2str, rows', 'UniformOutput', false), ', '), ...
                               rows(widest), table.lowerBound(rows(widest) + 1), 100 * gap(widest) / table.ssr(rows(widest) + 1));
    else
      lines{end + 1} = sprintf('  Unit-effects search: %d SSRs, every row proven the least', sum(table.examined));
    end
  end
end

function lines = markdown_summary(fit, facts, grid)
  facts_line = sprintf('%s. %s. %s; %s. %s.', facts.panel, facts.breaks, facts.choice, ...
                       facts.settings, facts.fit);
  if ~isempty(facts.convergence)
    facts_line = sprintf('%s %s.', facts_line, facts.convergence);
  end
  lines = [{['**Common breaks in a panel regression.** ', markdown_escape(facts_line)], ''}, ...
           render_table(grid, 'markdown', '', ''), {'', [markdown_escape(facts.se), '.']}];
  if ~isempty(facts.intervals)
    lines = [lines, {'', ['| break | ', facts.intervalHead, ' |'], '| --- | --- |'}];
    for b = 1:size(facts.intervals, 1)
      lines{end + 1} = ['| ', markdown_escape(facts.intervals{b, 1}), ' | ', ...
                        markdown_escape(facts.intervals{b, 2}), ' |'];
    end
  end
end

% The intervals of the break dates as a note below a LaTeX table.
function notes = intervals_note(facts)
  notes = {};
  if ~isempty(facts.intervals)
    notes = {[facts.intervalLine, '.']};
  end
end

function text = breaks_phrase(labels)
  if isempty(labels)
    text = 'no break';
  elseif numel(labels) == 1
    text = sprintf('a common break at %s', labels{1});
  else
    text = sprintf('common breaks at %s', strjoin(labels(:)', ', '));
  end
end

function text = list_of(prefix, items)
  text = '';
  if ~isempty(items)
    text = [prefix, strjoin(items(:)', ', '), ' (first periods of the new regimes)'];
  end
end

function text = breaks_text(items)
  if isempty(items)
    text = 'no breaks';
  else
    text = strjoin(items(:)', ', ');
  end
end

function s = pad(s, width)
  s = ['  ', s, blanks(width - numel(s) - 2)];
end

% How the breaks were chosen, in words.
function text = selection_text(fit, name)
  switch field_or(fit, 'selection', 'criterion')
    case 'dates'
      text = 'Dates given';
    case 'numBreaks'
      text = sprintf('The least-SSR partition with %d breaks', numel(fit.breaks));
      proven = field_or(fit.byNumBreaks, 'exact', true(numel(fit.breaks) + 1, 1));
      if ~proven(numel(fit.breaks) + 1)
        text = sprintf('The best partition found with %d breaks', numel(fit.breaks));
      end
    otherwise
      if strcmpi(fit.criterionName, 'sequential')
        text = 'Chosen by sequential tests (l against l+1 breaks)';
      elseif field_or(fit, 'exact', false)
        text = sprintf('Chosen by %s, the exact optimum over every number of breaks', name);
      elseif any(constant_regressors_of(fit)) && ~fit.unitEffects
        text = sprintf('Chosen by %s on the partial-break fit (best found by alternating the exact dates and the constant coefficients)', name);
      else
        text = sprintf('Chosen by %s over the least SSR found for each number of breaks (not every one proven: see the table)', name);
      end
  end
end

% The standard errors' kind and, for a one-way clustering, its factor with the P the refit used
% (the regime coefficients and the time effects it counts).
function text = se_text(fit)
  [N, clusters] = observation_counts(fit);
  constant = constant_regressors_of(fit);
  P = nnz(constant) + nnz(~constant) * numel(fit.regimes) + field_or(fit, 'factorEffects', 0);
  type = field_or(fit, 'seType', 'unit');
  if ~isfield(fit, 'seDescription')
    text = sprintf('Standard errors clustered by unit (%d clusters), HC1: factor M/(M-1)*(N-1)/(N-P) = %.4f', ...
                   clusters, clusters / (clusters - 1) * (N - 1) / (N - P));
    return;
  end
  text = ['Standard errors ', fit.seDescription];
  switch type
    case 'unit'
      text = sprintf('%s = %.4f', text, clusters / (clusters - 1) * (N - 1) / (N - P));
    case 'period'
      text = sprintf('%s = %.4f', text, fit.T / (fit.T - 1) * (N - 1) / (N - P));
  end
end

function value = field_or(fit, name, default)
  value = default;
  if isfield(fit, name)
    value = fit.(name);
  end
end


% The regressors 'Constant' held the same in every regime (none for fits made without it).
function constant = constant_regressors_of(fit)
  constant = field_or(fit, 'constant', false(1, fit.K));
end
