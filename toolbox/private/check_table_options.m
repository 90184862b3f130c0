function opts = check_table_options(opts, fits, caller)
  % The table options of panelbrk_summary and panelbrk_table, checked, in the form
  % regime_table takes: Caption (text or []), Label (text), Stars (logical), Tests and Regimes
  % (a cell per fit, from 'Test' and 'Regimes'), Models (a name per fit, {} for none).
  if ~isempty(opts.Caption) && ~is_text(opts.Caption)
    error('panelbrk:invalidOption', '%s: ''Caption'' must be text (a char row).', caller);
  end
  opts.Caption = char(opts.Caption);
  if ~is_text(opts.Label) && ~isempty(opts.Label) || any(isspace(char(opts.Label)))
    error('panelbrk:invalidOption', '%s: ''Label'' must be a LaTeX label without blanks, e.g. ''tab:breaks''.', caller);
  end
  opts.Label = char(opts.Label);
  opts.Stars = option_logical(opts.Stars, 'Stars');
  J = numel(fits);
  tests = per_model(opts.Test, J, caller, '''Test'' needs one panelbrk_test result per model (%d), [] where none');
  for j = 1:J
    if ~isempty(tests{j}) && ~(isstruct(tests{j}) && isscalar(tests{j}) && ...
                              all(isfield(tests{j}, {'test', 'statistic', 'pValue'})))
      error('panelbrk:invalidOption', '%s: ''Test'' takes what panelbrk_test returns.', caller);
    end
  end
  opts.Tests = tests;
  regimes = per_model(opts.Regimes, J, caller, '''Regimes'' needs one list of regimes per model (%d)');
  for j = 1:J
    R = numel(fits{j}.regimes);
    shown = regimes{j};
    if ~isempty(shown) && ~(isnumeric(shown) && isreal(shown) && isvector(shown) && ...
                            all(shown == round(shown)) && all(shown >= 1 & shown <= R) && all(diff(shown) > 0))
      error('panelbrk:invalidOption', ['%s: ''Regimes'' must list increasing regime numbers ' ...
            'between 1 and %d.'], caller, R);
    end
    regimes{j} = shown(:)';
  end
  opts.Regimes = regimes;
  if ~isfield(opts, 'Models')
    opts.Models = {};
  end
end

% An option given once per model (a cell row), or once for a single model; [] for none.
function values = per_model(value, J, caller, message)
  values = value;
  if ~iscell(values)
    values = {values};
  end
  if isempty(value)
    values = cell(1, J);
  elseif numel(values) ~= J
    error('panelbrk:invalidOption', ['%s: ', message, '.'], caller, J);
  end
end

function answer = is_text(value)
  answer = ischar(value) && (isrow(value) || isempty(value)) || isa(value, 'string') && isscalar(value);
end
