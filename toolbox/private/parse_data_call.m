function [panel, opts, given] = parse_data_call(y, X, args, methodDefaults, caller)
  % The call of a toolbox estimation: y, X, then either T or the 'Units' and 'Periods' options,
  % and the name-value options: the data options (data_option_defaults) and the caller's own
  % (methodDefaults, a struct of defaults). Returns the panel stacked unit by unit
  % (arrange_panel), the options, not yet checked, and the names of the options given.
  T = [];
  if ~isempty(args) && ~ischar(args{1}) && ~isa(args{1}, 'string')
    T = args{1};
    args = args(2:end);
  elseif mod(numel(args), 2) == 1 && ischar(args{1}) && isfinite(str2double(args{1}))
    error('panelbrk:badPeriods', ['T was given as the text ''%s'': give the number of periods ', ...
          'as a number, %s(y, X, %s).'], args{1}, caller, args{1});
  end
  defaults = data_option_defaults();
  for name = fieldnames(methodDefaults)'
    defaults.(name{1}) = methodDefaults.(name{1});
  end
  [opts, given] = parse_options(defaults, args, caller);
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
