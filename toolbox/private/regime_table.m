function grid = regime_table(fits, opts)
  % The cells of a regime table of one or more fits side by side: a column per regime of each
  % model, a coefficient row and a standard-error row per regressor (the union of the models'
  % regressors, in order of first appearance; empty where a model lacks one), then the rows
  % that describe each model. opts: Models (a name per fit, {} for none), Stars (logical),
  % Regimes (a cell per fit: the regimes shown, [] for all) and Tests (a cell per fit: a
  % panelbrk_test result, [] for none; a fit's own fit.test is used when it has one).
  %
  % grid.models(j): name, columns (its regime columns); grid.heads (1 x C) the regimes' spans;
  % grid.body (B x 1+C) with grid.numeric (B x 1+C) marking number cells; grid.footer
  % (F x 1+J): a label and one value per model; grid.notes: lines below the table.
  J = numel(fits);
  models = struct('name', {}, 'columns', {});
  heads = {};
  names = {};
  for j = 1:J
    names = [names, fits{j}.names(~ismember(fits{j}.names, names))];
  end
  coefCells = cell(2 * numel(names), 0);
  anyTest = false;
  tests = cell(1, J);
  footer = {'Observations'; 'Units'; 'Periods'; 'Breaks'; 'Effects'; 'Standard errors'};
  footer = [footer, cell(numel(footer), J)];
  for j = 1:J
    fit = fits{j};
    shown = 1:numel(fit.regimes);
    if ~isempty(opts.Regimes{j})
      shown = opts.Regimes{j};
    end
    constant = false(1, fit.K);
    if isfield(fit, 'constant') && ~isempty(fit.constant)
      constant = logical(fit.constant);
    end
    block = repmat({''}, 2 * numel(names), numel(shown));
    for c = 1:numel(shown)
      r = shown(c);
      regime = fit.regimes(r);
      for k = 1:fit.K
        row = 2 * find(strcmp(names, fit.names{k}), 1) - 1;
        if constant(k) && r > 1
          block{row, c} = 'same';
          continue
        end
        block{row, c} = [sprintf('%.4f', regime.coef(k)), stars_of(regime.coef(k), regime.se(k), opts.Stars)];
        block{row + 1, c} = sprintf('(%.4f)', regime.se(k));
      end
      heads{end + 1} = regime_span(regime, fit.periodLabels);
    end
    coefCells = [coefCells, block];
    name = '';
    if ~isempty(opts.Models)
      name = opts.Models{j};
    end
    models(j).name = name;
    models(j).columns = numel(shown);
    [N, units] = observation_counts(fit);
    labels = fit.periodLabels;
    footer(:, 1 + j) = {sprintf('%d', N); sprintf('%d', units); ...
                        sprintf('%d (%s-%s)', fit.T, labels{1}, labels{end}); ...
                        breaks_text(fit.breakLabels); effects_text(fit); se_kind(fit)};
    tests{j} = opts.Tests{j};
    if isempty(tests{j}) && isfield(fit, 'test') && is_test_result(fit.test)
      tests{j} = fit.test;
    end
    anyTest = anyTest || ~isempty(tests{j});
  end
  notes = {};
  if anyTest
    rows = {'Break test'; 'p-value'};
    rows = [rows, repmat({''}, 2, J)];
    methods = {};
    for j = 1:J
      if ~isempty(tests{j})
        rows(:, 1 + j) = {sprintf('%.2f', tests{j}.statistic); p_value_text(tests{j})};
        methods{end + 1} = test_text(tests{j});
      end
    end
    footer = [footer; rows];
    methods = unique(methods, 'stable');
    notes{end + 1} = sprintf('Break test: %s.', strjoin(methods, '; '));
  end
  if opts.Stars
    notes{end + 1} = '* p < 0.10, ** p < 0.05, *** p < 0.01 (two-sided, normal critical values).';
  end
  grid.models = models;
  grid.heads = heads;
  grid.body = [reshape([names; repmat({''}, 1, numel(names))], [], 1), coefCells];
  grid.numeric = [false(size(coefCells, 1), 1), ~cellfun(@isempty, regexp(coefCells, '^\(?-?[0-9]'))];
  grid.footer = footer;
  grid.notes = notes;
end

function text = stars_of(coef, se, wanted)
  text = '';
  if ~wanted || ~(se > 0)
    return
  end
  z = abs(coef / se);
  text = repmat('*', 1, nnz(z > [1.6449, 1.9600, 2.5758]));
end

function text = breaks_text(labels)
  if isempty(labels)
    text = 'none';
  else
    text = strjoin(labels(:)', ', ');
  end
end

function text = effects_text(fit)
  kinds = {};
  if fit.unitEffects
    kinds{end + 1} = 'unit';
  end
  if isfield(fit, 'timeEffects') && fit.timeEffects
    kinds{end + 1} = 'time';
  end
  if isempty(kinds)
    text = 'none';
  else
    text = strjoin(kinds, ', ');
  end
end

function text = se_kind(fit)
  type = 'unit';
  if isfield(fit, 'seType')
    type = fit.seType;
  end
  kinds = {'unit', 'clustered by unit'; 'period', 'clustered by period'; ...
           'twoway', 'clustered by unit and period'; ...
           'driscoll-kraay', 'Driscoll-Kraay'; 'hac', 'HAC'; 'classical', 'classical'};
  text = kinds{strcmp(kinds(:, 1), type), 2};
end

function text = test_text(res)
  statistic = 'Wald';
  if isfield(res, 'statisticName') && strcmp(res.statisticName, 'f')
    statistic = 'F';
  end
  text = sprintf('%s %s', res.test, statistic);
  if isfield(res, 'dateLabels') && ~isempty(res.dateLabels)
    text = sprintf('%s (dates %s)', text, strjoin(res.dateLabels(:)', ', '));
  end
  if isfield(res, 'replications') && res.replications > 0
    text = sprintf('%s, wild bootstrap, %d draws', text, res.replications);
  elseif isfield(res, 'method')
    text = sprintf('%s, %s', text, strtok(res.method, ';'));
  end
end
