function varargout = panelbrk_table(fits, varargin)
%PANELBRK_TABLE Several panelbrk_breaks fits side by side in one regime table, as esttab and
%   modelsummary set regressions side by side.
%
%   panelbrk_table({fit1, fit2, ...})              prints the table as plain text
%   text = panelbrk_table({fit1, fit2, ...})       returns it as a char row
%   panelbrk_table(fits, 'Format', format)         'text' (default), 'latex' or 'markdown'
%   panelbrk_table(fits, 'Models', names, ...)     a name above each model's columns
%
%   A column per regime of each model, each refitted coefficient above its standard error, one
%   pair of rows per regressor of any model (empty where a model lacks it: an intercept in the
%   pooled model, not in the one with unit effects), then for each model, across its columns:
%   the observations N, the units, the periods, the breaks, the effects, the kind of standard
%   error and, with 'Test' (or a fit's own fit.test), the break test's statistic and p-value.
%   The numbers are those of panelbrk_summary of each fit.
%
%   Options: 'Format'; 'Models' (a cell row of names, one per fit; default 'Model 1', ...); and
%   panelbrk_summary's table options, 'Caption', 'Label', 'Stars', with 'Test' and 'Regimes'
%   given per fit as cell rows ({res1, [], res3}; {[], 1:3}).
%
%   Example (Produc): pooled, unit effects and two-way effects on one panel.
%     pooled = panelbrk_breaks(y, X, 'Units', state, 'Periods', year);
%     within = panelbrk_breaks(y, X(:, 2:end), 'Units', state, 'Periods', year, 'UnitEffects', true);
%     twoWay = panelbrk_breaks(y, X(:, 2:end), 'Units', state, 'Periods', year, ...
%                              'UnitEffects', true, 'TimeEffects', true);
%     panelbrk_table({pooled, within, twoWay}, 'Models', {'Pooled', 'Unit', 'Two-way'}, ...
%                    'Format', 'latex')
%
%   Errors: panelbrk:invalidFit (an element is not what panelbrk_breaks returns),
%   panelbrk:unknownOption, panelbrk:nameValuePair, panelbrk:invalidOption,
%   panelbrk:tooFewInputs, panelbrk:tooManyOutputs.
%
%   See also PANELBRK_SUMMARY, PANELBRK_BREAKS.

  check_call('panelbrk_table', nargin, 1, nargout, 1, ...
             'panelbrk_table({fit1, fit2}) or text = panelbrk_table(fits, Name, Value)');
  if isstruct(fits) && isscalar(fits)
    fits = {fits};
  end
  if ~iscell(fits) || isempty(fits)
    error('panelbrk:invalidFit', 'panelbrk_table takes a cell array of panelbrk_breaks fits, {fit1, fit2, ...}.');
  end
  fits = fits(:)';
  for j = 1:numel(fits)
    check_fit(fits{j}, sprintf('panelbrk_table (model %d)', j));
  end
  defaults = struct('Format', 'text', 'Models', [], 'Caption', [], 'Label', 'tab:breaks', ...
                    'Stars', false, 'Test', [], 'Regimes', []);
  opts = parse_options(defaults, varargin, 'panelbrk_table');
  format = option_choice(opts.Format, 'Format', {'text', 'latex', 'markdown'});
  models = opts.Models;
  if isempty(models)
    models = arrayfun(@(j) sprintf('Model %d', j), 1:numel(fits), 'UniformOutput', false);
  end
  if ~iscellstr(models) || numel(models) ~= numel(fits)
    error('panelbrk:invalidOption', 'panelbrk_table: ''Models'' must be a cell row of %d names, one per fit.', numel(fits));
  end
  opts = check_table_options(opts, fits, 'panelbrk_table');
  opts.Models = models(:)';
  grid = regime_table(fits, opts);
  caption = opts.Caption;
  if isempty(caption)
    caption = 'Regime coefficients of each model, standard errors in parentheses.';
  end
  lines = render_table(grid, format, caption, opts.Label);
  if strcmp(format, 'text')
    lines = [{'Regime coefficients by model (standard errors in parentheses)'}, lines];
  end
  table = sprintf('%s\n', lines{:});
  if nargout == 0
    fprintf('%s', table);
  else
    varargout{1} = table;
  end
end
