function calls = bad_calls()
  % Calls that must raise an error, as {name, expected identifier, inputs, number of outputs}.
  g = robustness_panel(3, 4, 2, 5);
  with = @(i, v) [g(1:i-1), {v}, g(i+1:end)];
  calls = {
    'seven inputs',     'MATLAB:mxsetdimensions:minrhs', g(1:7), 1;
    'two outputs',      'MATLAB:mxsetdimensions:maxlhs', g, 2;
    'complex y',        'panelbrk:notRealDouble', with(1, g{1} + 1i), 1;
    'sparse X',         'panelbrk:notRealDouble', with(2, sparse(g{2})), 1;
    'int32 W',          'panelbrk:notRealDouble', with(3, int32(g{3})), 1;
    'logical lambda',   'panelbrk:notRealDouble', with(4, true), 1;
    'char Theta0',      'panelbrk:notRealDouble', with(5, char(65 * ones(4, 2))), 1;
    'cell w',           'panelbrk:notRealDouble', with(6, {1; 2; 3}), 1;
    'struct tol',       'panelbrk:notRealDouble', with(7, struct('a', 1)), 1;
    'single maxSweeps', 'panelbrk:notRealDouble', with(8, single(10)), 1;
    'lambda 1x2',       'panelbrk:notScalar', with(4, [1 2]), 1;
    'w a row vector',   'panelbrk:wNotColumn', with(6, g{6}'), 1;
    'X 3-D',            'panelbrk:notMatrix', with(2, reshape([g{2}, g{2}], 12, 2, 2)), 1;
    'y a matrix',       'panelbrk:notVector', with(1, reshape(g{1}, 4, 3)), 1;
    'y one short',      'panelbrk:sizeMismatch', with(1, g{1}(1:end-1)), 1;
    'W not square',     'panelbrk:sizeMismatch', with(3, g{3}(:, 1:2)), 1;
    'Theta0 transposed','panelbrk:sizeMismatch', with(5, g{5}'), 1;
  };
end
