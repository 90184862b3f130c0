function opts = with_options(defaults, given)
  % The defaults struct with the name-value pairs given (a script's varargin) put over it; a
  % name the defaults do not have is refused, so that a misspelt option does not go unnoticed.
  opts = defaults;
  if mod(numel(given), 2) ~= 0
    error('panelbrk:nameValuePair', 'Options come in name-value pairs.');
  end
  for n = 1:2:numel(given)
    if ~isfield(defaults, given{n})
      error('panelbrk:unknownOption', 'Unknown option ''%s''; the options are %s.', given{n}, ...
            strjoin(fieldnames(defaults)', ', '));
    end
    opts.(given{n}) = given{n + 1};
  end
end
