function answer = is_test_result(value)
  % True for a result of panelbrk_test (the fields every test result has, and no regimes, which
  % a fit of panelbrk_breaks has), for the functions that take a fit or a test result.
  answer = isstruct(value) && isscalar(value) && all(isfield(value, {'test', 'statistic', 'pValue'})) && ...
           ~isfield(value, 'regimes');
end
