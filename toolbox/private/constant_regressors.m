function constant = constant_regressors(value, names, K, opts)
  % The 'Constant' option as a logical 1 x K mask: regressors (names from 'Names', or column
  % numbers of X, or a logical mask) whose coefficient is the same in every regime.
  % panelbrk:invalidOption for an unknown name or column, one given twice, every regressor,
  % or a method with no restricted form (the sweeps).
  if isempty(value)
    constant = false(1, K);
    return;
  end
  if isa(value, 'string')
    value = cellstr(value);
  end
  if ischar(value)
    value = {value};
  end
  if islogical(value)
    if numel(value) ~= K
      error('panelbrk:invalidOption', ['''Constant'' as a logical mask must have one entry per ', ...
            'column of X (%d); it has %d.'], K, numel(value));
    end
    columns = find(value(:)');
  elseif iscellstr(value)
    columns = zeros(1, numel(value));
    for i = 1:numel(value)
      match = find(strcmp(value{i}, names));
      if isempty(match)
        error('panelbrk:invalidOption', ['''Constant'' names the regressor ''%s'', which is ', ...
              'not one of the regressors (%s).'], value{i}, strjoin(names, ', '));
      end
      columns(i) = match(1);
    end
  elseif isnumeric(value) && isreal(value) && all(isfinite(value(:))) && ...
         all(value(:) == round(value(:)))
    columns = double(value(:)');
    bad = columns(columns < 1 | columns > K);
    if ~isempty(bad)
      error('panelbrk:invalidOption', ['''Constant'' names column %d of X, which has %d ', ...
            'columns.'], bad(1), K);
    end
  else
    error('panelbrk:invalidOption', ['''Constant'' must be regressor names (a cell array of ', ...
          'strings from ''Names''), column numbers of X or a logical 1 x %d mask.'], K);
  end
  [~, first] = unique(columns, 'first');
  if numel(first) < numel(columns)
    repeated = columns(setdiff(1:numel(columns), first));
    error('panelbrk:invalidOption', '''Constant'' names the regressor %s twice.', names{repeated(1)});
  end
  constant = false(1, K);
  constant(columns) = true;
  if all(constant)
    error('panelbrk:invalidOption', ['''Constant'' holds every regressor (%s): at least one ', ...
          'coefficient must be allowed to break.'], strjoin(names, ', '));
  end
  if ~any(constant)
    return;
  end
  if ~strcmpi(opts.Method, 'certified')
    error('panelbrk:invalidOption', ['''Constant'' needs ''Method'', ''certified'' (the ', ...
          'default): ''sweeps'' is a fixed block coordinate descent in which every ', ...
          'coefficient may change at every period, and it has no form that holds ', ...
          'coefficients constant.']);
  end
end
