function value = option_choice(value, name, allowed)
  % The value of option name as one of the strings allowed (matched case-insensitively, returned
  % in lower case); panelbrk:invalidOption otherwise.
  if isa(value, 'string') && isscalar(value)
    value = char(value);
  end
  if ~ischar(value) || size(value, 1) > 1 || ~any(strcmpi(value, allowed))
    error('panelbrk:invalidOption', '''%s'' must be one of: %s.', name, strjoin(allowed, ', '));
  end
  value = lower(value);
end
