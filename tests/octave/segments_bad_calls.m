function calls = segments_bad_calls()
  % Calls of panelbrk_segments that must raise an error, each breaking exactly one rule, one row
  % each: {what, inputs, number of outputs, identifier, text the message must hold}. The module
  % checks its own preconditions (the toolbox checks W first, with its complete test).
  p = random_panel(3, 8, 2, 5);   % M = 3, T = 8, K = 2
  good = {p.y, p.X, [], 8, 2, 2};
  with = @(position, value) replace(good, position, value);
  plus = @(varargin) [good, varargin];
  first = panelbrk_segments(good{:});
  moments = @(rows, column, value) tampered(first.moments, rows, column, value);

  calls = {
  % what                               inputs                                  outputs  identifier                in the message
    'Partitions 0 x 3',                plus('Partitions', zeros(0, 3)),                   1, 'panelbrk:sizeMismatch',  'T-1 = 7 rows'
    'Partitions with T rows',          plus('Partitions', zeros(8, 1)),                   1, 'panelbrk:sizeMismatch',  'given a 8x1 array'
    'W with a negative weight',        with(3, diag([-5, 1, 1])),                         1, 'panelbrk:notConvex',     'diagonal entry W(1,1) is negative'
    'W = -eye(M)',                     with(3, -eye(3)),                                  1, 'panelbrk:notConvex',     'not positive semidefinite'
    'W with an indefinite 2 x 2 block', with(3, [1, 0, 2; 0, 1, 0; 2, 0, 1]),             1, 'panelbrk:notConvex',     '2 x 2 block of units 1 and 3'
    'sparse W, indefinite',            with(3, sparse([1, 2, 0; 2, 1, 0; 0, 0, 1])),      1, 'panelbrk:notConvex',     '2 x 2 block of units 1 and 2'
    'Moments, a Gram zeroed',          plus('Moments', moments(1:4, 3, 0)),               1, 'panelbrk:invalidOption', 'in column 3 (period 3)'
    'Moments, r''Wr negative',         plus('Moments', moments(7, 1:8, -1)),              1, 'panelbrk:invalidOption', 'below 0'
    'Moments, tie tolerance negative', plus('Moments', moments(3, 9, -1e-9)),             1, 'panelbrk:invalidOption', 'tie tolerance'
    'X whose moments overflow',        with(2, p.X * 1e300),                              1, 'panelbrk:overflow',      'Rescale y and the columns of X'
    'more Dates than breaks',          plus('Dates', 2:9),                                1, 'panelbrk:tooManyBreaks', 'at most 7 breaks'
  };
end

function inputs = replace(inputs, position, value)
  inputs{position} = value;
end

function m = tampered(m, rows, columns, value)
  m(rows, columns) = value;
end
