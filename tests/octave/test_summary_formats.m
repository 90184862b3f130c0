function test_summary_formats()
  % The summary of a small fit, built here by hand, in its three formats: each holds the regime
  % table with every coefficient and standard error, names the standard errors, shows the break
  % intervals when the fit has them, marks up what the format needs (LaTeX's special characters,
  % Markdown's pipes) and is returned as text when asked for, printed otherwise.
  fit = fixture();
  factor = sprintf('%.4f', 30 / 29 * (30 * 6 - 1) / (30 * 6 - 2 * 2));
  common = {'30 clusters', 'HC1', '1.2500', '(0.1000)', '3.5000', '(0.2500)', ...
            '0.7500', '(0.0500)', '2.0000', '(0.1250)', 'Observations', '180', 'Units', ...
            '6 (2001', 'clustered by unit'};
  cases = {'text',     {'2001-2003', '2004-2006', 'x_1 & y|z', '90% interval', '2004 [2003, 2005]', '-3.5000', ...
                        'Penalised', factor, 'BIC'}; ...
           'latex',    {'\begin{tabular}{lrr}', '\toprule', '\midrule', '\bottomrule', '2001--2003', ...
                        'x\_1 \& y|z', '90\% interval', '$-$3.5000', '\label{tab:breaks}', ...
                        '\caption{Regime coefficients with a common break at 2004;', '\end{table}'}; ...
           'markdown', {'| | 2001-2003 | 2004-2006 |', '| --- | ---: | ---: |', 'x\_1 & y\|z', ...
                        '| 2004 | [2003, 2005] |', '-3.5000', factor, 'BIC'}};
  for c = 1:size(cases, 1)
    text = panelbrk_summary(fit, 'Format', cases{c, 1});
    assert(ischar(text) && size(text, 1) == 1 && text(end) == sprintf('\n'), '%s: not a char row', cases{c, 1});
    for fragment = [common, cases{c, 2}]
      assert(~isempty(strfind(text, fragment{1})), '%s summary lacks "%s":\n%s', cases{c, 1}, ...
             fragment{1}, text);
    end
    printed = evalc('panelbrk_summary(fit, ''Format'', cases{c, 1})');
    assert(strcmp(printed, text), '%s: the printed summary differs from the returned one', cases{c, 1});
  end

  % Markdown tables keep one cell per column on every row.
  lines = strsplit(panelbrk_summary(fit, 'Format', 'markdown'), sprintf('\n'));
  rows = lines(strncmp(lines, '|', 1));
  cells = cellfun(@(row) numel(regexp(row, '(?<!\\)\|')), rows);
  assert(all(cells(1:12) == 4) && all(cells(13:end) == 3) && numel(cells) == 15, 'ragged Markdown table:\n%s', strjoin(rows, '\n'));

  % Without intervals none are claimed; the default format is text.
  plain = rmfield(fit, {'intervals', 'intervalLabels', 'intervalLevel'});
  text = panelbrk_summary(plain);
  assert(isempty(strfind(text, 'interval')) && strcmp(text, panelbrk_summary(plain, 'Format', 'text')));

  % Caption and label replaced; stars by |coef/se| (12.5, 15, 14, 16: all ***); a test's rows,
  % its bootstrap p-value at the bound said as such; a block of the regimes.
  test = struct('test', 'sup', 'statisticName', 'wald', 'statistic', 42.3456, 'pValue', 0.001, ...
                'replications', 999, 'dateLabels', {{'2004'}});
  latex = panelbrk_summary(fit, 'Format', 'latex', 'Caption', 'Two regimes & more', 'Label', 'tab:mine', ...
                           'Stars', true, 'Test', test);
  for fragment = {'\caption{Two regimes \& more}', '\label{tab:mine}', '1.2500\rlap{$^{***}$}', ...
                  'Break test & \multicolumn{2}{c}{42.35}', 'p-value & \multicolumn{2}{c}{$<$ 0.001}', ...
                  'wild bootstrap, 999 draws'}
    assert(~isempty(strfind(latex, fragment{1})), 'LaTeX lacks "%s":\n%s', fragment{1}, latex);
  end
  text = panelbrk_summary(fit, 'Test', setfield(test, 'pValue', 0.0421), 'Regimes', 2);
  assert(~isempty(regexp(text, 'p-value +0\.042', 'once')) && isempty(strfind(text, '1.2500')) && ...
         ~isempty(strfind(text, '-3.5000')), 'a test''s p-value, one regime shown:\n%s', text);
  assert(isempty(strfind(panelbrk_summary(fit, 'Format', 'latex', 'Label', ''), '\label')), 'no label');

  % A test result in every format: its statistic, its p-value at the bootstrap's bound, its
  % dates as labels, the method; sequential steps.
  steps = struct('nullBreaks', {0, 1}, 'statistic', {42.3456, 3.5}, 'pValue', {0.001, 0.25});
  result = struct('test', 'sequential', 'statisticName', 'f', 'statistic', 3.5, 'pValue', 0.25, ...
                  'criticalValues', [4, 5, 7], 'levels', [0.1, 0.05, 0.01], 'dates', 4, ...
                  'dateLabels', {{'2004'}}, 'numBreaks', 1, 'method', 'wild bootstrap by unit', ...
                  'replications', 999, 'steps', steps, 'level', 0.05, 'M', 30, 'T', 6, 'K', 2);
  for format = {'text', 'latex', 'markdown'}
    text = panelbrk_summary(result, 'Format', format{1});
    for fragment = {'F 3.50', '0.250', '5.00 (5%', '2004', 'wild bootstrap by unit', ...
                    '0 against 1', 'F 42.35, p-value < 0.001', '1 against 2'}
      wanted = fragment{1};
      if strcmp(format{1}, 'latex')
        wanted = strrep(strrep(wanted, '%', '\%'), '<', '$<$');
      end
      assert(~isempty(strfind(text, wanted)), '%s test summary lacks "%s":\n%s', format{1}, wanted, text);
    end
  end

  bad = {{'Format', 'html'}, 'panelbrk:invalidOption'; {'Style', 'text'}, 'panelbrk:unknownOption'; ...
         {'Format'}, 'panelbrk:nameValuePair'; {'Regimes', 3}, 'panelbrk:invalidOption'; ...
         {'Regimes', [2, 1]}, 'panelbrk:invalidOption'; {'Stars', 'yes'}, 'panelbrk:invalidOption'; ...
         {'Test', struct('a', 1)}, 'panelbrk:invalidOption'; {'Label', 'two words'}, 'panelbrk:invalidOption'};
  for b = 1:size(bad, 1)
    try
      panelbrk_summary(fit, bad{b, 1}{:});
      error('test:noError', 'panelbrk_summary accepted %s', bad{b, 2});
    catch err
      assert(strcmp(err.identifier, bad{b, 2}), 'expected %s, got %s', bad{b, 2}, err.identifier);
    end
  end
end

% Two regimes of two regressors over six periods (2001-2006) of 30 units, one break at 2004.
function fit = fixture()
  labels = arrayfun(@(v) sprintf('%d', v), (2001:2006)', 'UniformOutput', false);
  fit = struct('M', 30, 'T', 6, 'K', 2, 'breaks', 4, 'breakLabels', {{'2004'}}, ...
               'ssr', 12.5, 'criterion', -100.25, 'lambda', 0.02, 'lambdaMax', 0.05, ...
               'lassoBreaks', 5, 'criterionName', 'bic', 'method', 'certified', ...
               'adaptiveExponent', 1, 'minRegimeLength', 2, 'unitEffects', false, ...
               'weighted', false, 'names', {{'const', 'x_1 & y|z'}}, 'periodLabels', {labels}, ...
               'periodValues', (2001:2006)', 'intervals', [3, 5], 'intervalLabels', {{'2003', '2005'}}, 'intervalLevel', 0.9);
  fit.path = struct('lambda', [0.05; 0.02; 0.01]);
  fit.convergence = struct('converged', true(3, 1));
  fit.regimes = struct('first', {1, 4}, 'last', {3, 6}, 'coef', {[1.25, 0.75], [-3.5, 2]}, ...
                       'se', {[0.1, 0.05], [0.25, 0.125]}, 'penalised', {[1, 1], [-3, 1.5]});
end
