function value = option_number(value, name, what, valid)
  % The value of option name as a real double scalar for which valid(value) is true;
  % panelbrk:invalidOption otherwise, saying that it must be what (e.g. 'a positive number').
  if ~isnumeric(value) || ~isreal(value) || ~isscalar(value) || ...
     ~valid(double(full(value)))
    error('panelbrk:invalidOption', '''%s'' must be %s.', name, what);
  end
  value = double(full(value));
end
