function [opts, given] = parse_options(defaults, args, caller)
  % The name-value options of a toolbox call. defaults is a struct whose field names are the
  % option names and whose values are the defaults; args is the cell array of name-value pairs
  % the user gave (e.g. varargin); caller names the function in messages. Names match
  % case-insensitively (char or string); a later pair overrides an earlier one. Returns the
  % defaults with the given values put in (under the names as spelt in defaults) and given, a
  % cell row of the option names the user gave.
  %   panelbrk:nameValuePair   args is not a list of pairs (an odd count)
  %   panelbrk:unknownOption   a name that is not a field of defaults, or not a string
  % The values are not checked here: see option_choice, option_logical and option_number.
  opts = defaults;
  given = cell(1, 0);
  known = fieldnames(defaults);
  if mod(numel(args), 2) ~= 0
    error('panelbrk:nameValuePair', ['%s: options come in name-value pairs, and one name ', ...
          'has no value (%d arguments after the data).'], caller, numel(args));
  end
  for n = 1:2:numel(args)
    name = args{n};
    if isa(name, 'string') && isscalar(name)
      name = char(name);
    end
    match = [];
    if ischar(name) && size(name, 1) == 1
      match = find(strcmpi(name, known));
    end
    if isempty(match) && isempty(known)
      error('panelbrk:unknownOption', 'Unknown option %s: %s takes no options.', ...
            describe(name), caller);
    elseif isempty(match)
      error('panelbrk:unknownOption', 'Unknown option %s for %s; the options are: %s.', ...
            describe(name), caller, strjoin(known', ', '));
    end
    opts.(known{match}) = args{n + 1};
    given{end + 1} = known{match};
  end
  given = unique(given);
end

function text = describe(name)
  if ischar(name) && size(name, 1) == 1
    text = ['''', name, ''''];
  else
    text = sprintf('(a %s where an option name belongs)', class(name));
  end
end
