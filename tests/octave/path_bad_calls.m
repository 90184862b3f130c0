function calls = path_bad_calls()
  % Calls of panelbrk_path that must raise an error, each breaking exactly one rule, one row each:
  % {what, inputs, number of outputs, identifier, text the message must hold}. The one table of
  % the path's bad calls, for test_path_bad_calls and the memory checks in tests/robustness/octave.
  p = random_panel(3, 4, 2, 11);  % M = 3, T = 4, K = 2
  lambdas = [0.1, 0.01];
  good = {p.y, p.X, p.W, lambdas, p.w};
  with = @(position, value) replace(good, position, value);
  plus = @(varargin) [good, varargin];
  indefinite = diag([-3, 1, 1]);

  calls = {
  % what                         inputs                         outputs  identifier                in the message
    'four inputs',               good(1:4),                     1, 'panelbrk:tooFewInputs', 'given 4'
    'three outputs',             good,                          3, 'panelbrk:tooManyOutputs', 'asked for 3'
    'complex y',                 with(1, p.y + 1i),             1, 'panelbrk:notRealDouble', 'y (input 1)'
    'sparse X',                  with(2, sparse(p.X)),          1, 'panelbrk:notRealDouble', 'X (input 2)'
    'logical W',                 with(3, true(3)),              1, 'panelbrk:notRealDouble', 'class logical. Convert it with double(...)'
    'single lambdas',            with(4, single(lambdas)),      1, 'panelbrk:notRealDouble', 'lambdas (input 4)'
    'cell w',                    with(5, num2cell(p.w)),        1, 'panelbrk:notRealDouble', 'w (input 5)'
    'w a row',                   with(5, p.w'),                 1, 'panelbrk:wNotColumn', 'w (input 5)'
    'W 3x3x2',                   with(3, cat(3, p.W, p.W)),     1, 'panelbrk:notMatrix', 'W (input 3)'
    'y a matrix',                with(1, reshape(p.y, 4, 3)),   1, 'panelbrk:notVector', 'y (input 1)'
    'lambdas a matrix',          with(4, [lambdas; lambdas]),   1, 'panelbrk:notVector', 'lambdas (input 4)'
    'NumLambda with lambdas',    plus('NumLambda', 10),         1, 'panelbrk:invalidOption', 'NumLambda (input 6)'
    'LambdaRatio 0',             [with(4, []), {'LambdaRatio', 0}], 1, 'panelbrk:invalidOption', 'LambdaRatio (input 7)'
    'MaxBreaks 1.5',             plus('MaxBreaks', 1.5),        1, 'panelbrk:invalidOption', 'MaxBreaks (input 7)'
    'odd option list',           plus('Tol'),                   1, 'panelbrk:nameValuePair', 'input 6'
    'a number as a name',        plus(1, 2),                    1, 'panelbrk:nameValuePair', 'Input 6'
    'unknown option',            plus('Lambda', 1),             1, 'panelbrk:unknownOption', '''Lambda'''
    'a 40-character name after Threads', plus('Threads', 1, repmat('x', 1, 40), 1), 1, 'panelbrk:unknownOption', 'input 8 is a name of 40 characters'
    'Method misspelt',           plus('Method', 'sweep'),       1, 'panelbrk:invalidOption', 'Method (input 7)'
    'Tol negative',              plus('Tol', -1),               1, 'panelbrk:invalidOption', 'Tol (input 7)'
    'Tol a string',              plus('Tol', '1e-8'),           1, 'panelbrk:invalidOption', 'Tol (input 7)'
    'WarmStart 2',               plus('WarmStart', 2),          1, 'panelbrk:invalidOption', 'WarmStart (input 7)'
    'Threads 1.5',               plus('Threads', 1.5),          1, 'panelbrk:invalidOption', 'Threads (input 7)'
    'MaxSweeps for certified',   plus('MaxSweeps', 10),         1, 'panelbrk:invalidOption', 'MaxSweeps (input 6)'
    'MaxSweeps 1e-300',          plus('Method', 'sweeps', 'MaxSweeps', 1e-300), 1, 'panelbrk:invalidOption', 'MaxSweeps (input 9)'
    'MaxIterations for sweeps',  plus('Method', 'sweeps', 'MaxIterations', 10), 1, 'panelbrk:invalidOption', 'MaxIterations (input 8)'
    'Theta0 a function handle',  plus('Theta0', @sin),          1, 'panelbrk:invalidOption', 'Theta0 (input 7)'
    'Constant a string',         plus('Constant', 'x1'),        1, 'panelbrk:invalidOption', 'Constant (input 7)'
    'Constant column 0',         plus('Constant', 0),           1, 'panelbrk:invalidOption', 'columns 1..2 of X; its entry 1 is 0'
    'Constant column 3 of 2',    plus('Constant', 3),           1, 'panelbrk:invalidOption', 'its entry 1 is 3'
    'Constant 1.5',              plus('Constant', 1.5),         1, 'panelbrk:invalidOption', 'Constant (input 7)'
    'Constant twice',            plus('Constant', [1 1]),       1, 'panelbrk:invalidOption', 'names column 1 of X twice'
    'Constant every column',     plus('Constant', [2 1]),       1, 'panelbrk:invalidOption', 'holds every column of X (K = 2)'
    'Constant mask all true',    plus('Constant', [true true]), 1, 'panelbrk:invalidOption', 'holds every column of X'
    'Constant mask of 3',        plus('Constant', [true false false]), 1, 'panelbrk:invalidOption', 'one entry per column of X (K = 2)'
    'Constant with the sweeps',  plus('Method', 'sweeps', 'Constant', 1), 1, 'panelbrk:invalidOption', 'Constant (input 8) applies to Method ''certified'' only'
    'Theta0 transposed',         plus('Theta0', zeros(2, 4)),   1, 'panelbrk:sizeMismatch', 'Theta0 (input 7)'
    'rows of X not a multiple of T', with(2, p.X(1:10, :)),     1, 'panelbrk:sizeMismatch', 'X (input 2)'
    'y one short',               with(1, p.y(1:11)),            1, 'panelbrk:sizeMismatch', 'y (input 1)'
    'W of another M',            with(3, eye(4)),               1, 'panelbrk:sizeMismatch', 'W (input 3)'
    'w one short',               with(5, p.w(1:2)),             1, 'panelbrk:sizeMismatch', 'Check w (input 5)'
    'NaN in y',                  with(1, setat(p.y, 5, NaN)),   1, 'panelbrk:nonFinite', 'y (input 1)'
    'Inf in X',                  with(2, setat(p.X, 14, Inf)),  1, 'panelbrk:nonFinite', 'element (2, 2) is Inf'
    'NaN in W',                  with(3, setat(p.W, 4, NaN)),   1, 'panelbrk:nonFinite', 'W (input 3)'
    'Inf lambda',                with(4, [Inf, 0.1]),           1, 'panelbrk:nonFinite', 'lambdas (input 4)'
    'NaN weight',                with(5, setat(p.w, 2, NaN)),   1, 'panelbrk:nonFinite', 'w (input 5)'
    'NaN in Theta0',             plus('Theta0', setat(zeros(4, 2), 3, NaN)), 1, 'panelbrk:nonFinite', 'Theta0 (input 7)'
    'negative lambda',           with(4, [0.1, -0.01]),         1, 'panelbrk:negative', 'element 2 is -0.01'
    'negative weight',           with(5, -p.w),                 1, 'panelbrk:negative', 'w (input 5)'
    'NaN with the sweeps too',   [with(1, setat(p.y, 1, NaN)), {'Method', 'sweeps'}], 1, 'panelbrk:nonFinite', 'y (input 1)'
    'indefinite W',              with(3, indefinite),           1, 'panelbrk:notConvex', 'positive semidefinite'
    'X times 1e160, W = []',     {p.y, p.X * 1e160, [], lambdas, p.w}, 1, 'panelbrk:overflow', 'Rescale y and the columns of X'
    'sweeps on a grid, W indefinite', {p.y, p.X, indefinite, [], p.w, 'Method', 'sweeps'}, 1, 'panelbrk:notConvex', 'lambdaMax'
  };

end

function inputs = replace(inputs, position, value)
  inputs{position} = value;
end

function v = setat(v, index, value)
  v(index) = value;
end
