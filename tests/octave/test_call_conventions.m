function test_call_conventions()
  % What callers may rely on besides the numbers: extra inputs, no requested output, untouched
  % inputs, empty panels, one period, and the help text.
  [y, X, W, lambda, Theta0, w, tol, maxSweeps] = valid_inputs();
  args = {y, X, W, lambda, Theta0, w, tol, maxSweeps};
  before = cellfun(@(v) typecast(v(:), 'uint64'), args, 'UniformOutput', false);
  theta = panelbrk(args{:});
  bits = typecast(theta(:), 'uint64');
  assert(size(theta), [4, 2]);
  assert(any(theta(:) ~= 0));

  % Inputs are bit for bit unchanged (the copies above share no storage with them).
  after = cellfun(@(v) typecast(v(:), 'uint64'), args, 'UniformOutput', false);
  assert(isequal(after, before), 'an input changed');

  % A ninth input is ignored, whatever it is.
  assert(isequal(typecast(reshape(panelbrk(args{:}, {'ignored'}), [], 1), 'uint64'), bits));

  % No requested output: the result still comes back, as ans.
  panelbrk(args{:});
  assert(isequal(typecast(ans(:), 'uint64'), bits));

  % y as a row vector holds the same panel.
  assert(isequal(typecast(reshape(panelbrk(y', args{2:end}), [], 1), 'uint64'), bits));

  % tol >= 1: no sweep, all zeros.
  assert(isequal(panelbrk(y, X, W, lambda, Theta0, w, 1, maxSweeps), zeros(4, 2)));

  % M = 0, an empty panel: not an error; T comes from w.
  empty = panelbrk(zeros(0, 1), zeros(0, 2), zeros(0, 0), lambda, zeros(4, 2), w, tol, 10);
  assert(size(empty), [4, 2]);

  % T = 1 (w with no rows): one sweep solves the weighted least-squares fit.
  p = random_panel(20, 1, 3, 12);
  fit = (p.X' * p.W * p.X) \ (p.X' * p.W * p.y);
  for emptyW = {zeros(0, 1), []}
    theta1 = panelbrk(p.y, p.X, p.W, lambda, zeros(1, 3), emptyW{1}, tol, 10);
    assert(size(theta1), [1, 3]);
    assert(theta1', fit, -1e-10);
  end

  % The help text documents the call and every error identifier.
  helpText = get_help_text('panelbrk');
  identifiers = {'MATLAB:mxsetdimensions:minrhs', 'MATLAB:mxsetdimensions:maxlhs', ...
                 'panelbrk:notRealDouble', 'panelbrk:notScalar', 'panelbrk:wNotColumn', ...
                 'panelbrk:notMatrix', 'panelbrk:notVector', 'panelbrk:sizeMismatch', ...
                 'panelbrk:tooLarge', 'panelbrk:outOfMemory', 'panelbrk:interrupted', ...
                 'panelbrk:notConverged', ...
                 'panelbrk:notSymmetric', 'panelbrk:nonFinite', 'cumsum', ...
                 'Theta = panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps)'};
  for i = 1:numel(identifiers)
    assert(~isempty(strfind(helpText, identifiers{i})), 'help text lacks %s', identifiers{i});
  end
  printf('call conventions hold\n');
end
