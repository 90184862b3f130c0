function calls = bad_calls()
  % Calls of panelbrk that must raise an error, each breaking exactly one rule, one row each:
  % {what, inputs, number of outputs, identifier, text the message must hold}. The one table of
  % bad calls, for test_bad_calls and the memory checks in tests/robustness/octave.
  [y, X, W, lambda, Theta0, w, tol, maxSweeps] = valid_inputs();  % M = 3, T = 4, K = 2
  good = {y, X, W, lambda, Theta0, w, tol, maxSweeps};
  with = @(position, value) replace(good, position, value);

  calls = {
  % what                          inputs                     outputs  identifier                        in the message
    'seven inputs',               good(1:7),                 1, 'MATLAB:mxsetdimensions:minrhs', 'panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps)'
    'no inputs',                  {},                        1, 'MATLAB:mxsetdimensions:minrhs', 'given 0'
    'seven inputs, two outputs',  good(1:7),                 2, 'MATLAB:mxsetdimensions:minrhs', 'given 7'
    'two outputs',                good,                      2, 'MATLAB:mxsetdimensions:maxlhs', 'Too many output arguments.'
    'complex y',                  with(1, y + 1i),           1, 'panelbrk:notRealDouble', 'y (input 1)'
    'sparse X',                   with(2, sparse(X)),        1, 'panelbrk:notRealDouble', 'X (input 2)'
    'int32 W',                    with(3, int32(W)),         1, 'panelbrk:notRealDouble', 'W (input 3)'
    'logical W',                  with(3, logical(W)),       1, 'panelbrk:notRealDouble', 'class logical. Convert it with double(...)'
    'logical lambda',             with(4, true),             1, 'panelbrk:notRealDouble', 'lambda (input 4)'
    'char Theta0',                with(5, repmat('a', 4, 2)), 1, 'panelbrk:notRealDouble', 'Theta0 (input 5)'
    'cell w',                     with(6, num2cell(w)),      1, 'panelbrk:notRealDouble', 'w (input 6)'
    'struct tol',                 with(7, struct('v', 1)),   1, 'panelbrk:notRealDouble', 'tol (input 7)'
    'single maxSweeps',           with(8, single(100)),      1, 'panelbrk:notRealDouble', 'maxSweeps (input 8)'
    'uint8 y',                    with(1, uint8(y)),         1, 'panelbrk:notRealDouble', 'uint8'
    'function handle lambda',     with(4, @sin),             1, 'panelbrk:notRealDouble', 'lambda (input 4)'
    'lambda 1x2',                 with(4, [0.1, 0.2]),       1, 'panelbrk:notScalar', 'lambda (input 4)'
    'empty tol',                  with(7, []),               1, 'panelbrk:notScalar', 'tol (input 7)'
    'maxSweeps 1x1x2',            with(8, ones(1, 1, 2)),    1, 'panelbrk:notScalar', 'maxSweeps (input 8)'
    'w a row vector',             with(6, w'),               1, 'panelbrk:wNotColumn', 'given a 1x3 array'
    'w 3x2',                      with(6, [w, w]),           1, 'panelbrk:wNotColumn', 'w (input 6)'
    'w 1x0',                      with(6, zeros(1, 0)),      1, 'panelbrk:wNotColumn', 'w (input 6)'
    'X 12x1x2',                   with(2, reshape(X, 12, 1, 2)), 1, 'panelbrk:notMatrix', 'X (input 2)'
    'W 3x3x2',                    with(3, cat(3, W, W)),     1, 'panelbrk:notMatrix', 'W (input 3)'
    'Theta0 4x2x2',               with(5, zeros(4, 2, 2)),   1, 'panelbrk:notMatrix', 'Theta0 (input 5)'
    'y a 4x3 matrix',             with(1, reshape(y, 4, 3)), 1, 'panelbrk:notVector', 'y (input 1)'
    'y 1x1x12',                   with(1, reshape(y, 1, 1, 12)), 1, 'panelbrk:notVector', 'y (input 1)'
    'rows of X not a multiple of T', with(2, X(1:10, :)),    1, 'panelbrk:sizeMismatch', 'X (input 2)'
    'y one element short',        with(1, y(1:11)),          1, 'panelbrk:sizeMismatch', 'y (input 1)'
    'W not square',               with(3, W(:, 1:2)),        1, 'panelbrk:sizeMismatch', 'W (input 3)'
    'W of another M',             with(3, eye(4)),           1, 'panelbrk:sizeMismatch', 'W (input 3)'
    'Theta0 one row short',       with(5, Theta0(1:3, :)),   1, 'panelbrk:sizeMismatch', 'Theta0 (input 5)'
    'Theta0 transposed',          with(5, Theta0'),          1, 'panelbrk:sizeMismatch', 'Theta0 (input 5)'
    'w empty on a panel',         with(6, []),               1, 'panelbrk:sizeMismatch', 'Check w (input 6)'
    'w one short',                with(6, w(1:2)),           1, 'panelbrk:sizeMismatch', 'Check w (input 6)'
    'K*K beyond int',             wide_panel(2, 50000),      1, 'panelbrk:tooLarge', 'K*K = 2500000000'
    'T*K*K beyond int',           wide_panel(3, 30000),      1, 'panelbrk:tooLarge', 'T*K*K = 2700000000'
  };
end

function inputs = replace(inputs, position, value)
  inputs{position} = value;
end

% One unit over T periods with K regressors: consistent, but too large for the estimator.
function inputs = wide_panel(T, K)
  inputs = {ones(T, 1), ones(T, K), 1, 0.1, zeros(T, K), ones(T - 1, 1), 1e-8, 10};
end
