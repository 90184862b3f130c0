function [panel, opts] = parse_breaks_call(y, X, args)
  % The call of panelbrk_breaks: y, X, then either T or the 'Units' and 'Periods' options, and
  % the other name-value options (defaults here, the one place they are written). Returns the
  % panel stacked unit by unit (arrange_panel) and the options, not yet checked.
  T = [];
  if ~isempty(args) && ~ischar(args{1}) && ~isa(args{1}, 'string')
    T = args{1};
    args = args(2:end);
  elseif mod(numel(args), 2) == 1 && ischar(args{1}) && isfinite(str2double(args{1}))
    error('panelbrk:badPeriods', ['T was given as the text ''%s'': give the number of periods ', ...
          'as a number, panelbrk_breaks(y, X, %s).'], args{1}, args{1});
  end
  defaults = struct('Units', [], 'Periods', [], 'W', [], 'Weights', 'adaptive', ...
                    'AdaptiveExponent', 1, 'Lambda', [], 'Criterion', 'bic', ...
                    'Method', 'certified', 'MinRegimeLength', 2, 'UnitEffects', false, ...
                    'SE', 'unit', 'SELags', [], 'Names', [], 'PeriodLabels', [], 'Threads', 0, ...
                    'NumBreaks', [], 'Dates', [], 'Missing', 'error', ...
                    'SpatialWeights', [], 'SpatialRho', []);
  opts = parse_options(defaults, args, 'panelbrk_breaks');
  if isempty(T)
    if isempty(opts.Units) || isempty(opts.Periods)
      error('panelbrk:tooFewInputs', ['Give the number of periods T (for rows stacked unit by ', ...
            'unit), or both ''Units'' and ''Periods''.']);
    end
  elseif ~isempty(opts.Units) || ~isempty(opts.Periods)
    error('panelbrk:invalidOption', 'Give either T or ''Units'' and ''Periods'', not both.');
  end
  opts.Missing = option_choice(opts.Missing, 'Missing', {'error', 'omit'});
  panel = arrange_panel(y, X, T, opts.Units, opts.Periods, opts.Missing);
end
