function value = option_logical(value, name)
  % The value of option name as a logical scalar: true, false, 1 or 0; panelbrk:invalidOption
  % otherwise.
  if ~(islogical(value) || isnumeric(value) && isreal(value)) || ~isscalar(value) || ...
     ~any(double(value) == [0, 1])
    error('panelbrk:invalidOption', '''%s'' must be true or false.', name);
  end
  value = logical(value);
end
