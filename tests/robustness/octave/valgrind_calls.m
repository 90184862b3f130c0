function valgrind_calls()
  % Good and bad calls of panelbrk for a memcheck run: every good call must return a T x K
  % result, every bad call of bad_calls (tests/octave) must raise its identifier.
  shapes = memcheck_shapes();
  good = {};
  for i = 1:rows(shapes)
    good{end + 1} = panel_arguments(random_panel(shapes(i, 1), shapes(i, 2), shapes(i, 3), i));
  end
  nanPanel = good{1};
  nanPanel{1}(2) = NaN;
  nanPanel{2}(5) = Inf;
  noSweep = good{1};
  noSweep{7} = 1;                     % tol >= 1: zeros
  sweepLimit = good{2};
  sweepLimit{7} = 1e-14;
  sweepLimit{8} = 3;                  % a warning
  compactW = good{2};
  compactW{3} = eye(5);               % Octave's compact diagonal form
  good = [good, {nanPanel, noSweep, sweepLimit, compactW}];
  for i = 1:numel(good)
    c = good{i};
    theta = panelbrk(c{:});
    if ~isequal(size(theta), [numel(c{6}) + 1, size(c{2}, 2)])
      error('robustness:badSize', 'good call %d: result of size %s', i, mat2str(size(theta)));
    end
  end
  c = good{1};
  panelbrk(c{:});                     % no output requested
  theta = panelbrk(c{:}, {'ignored'});  % ninth input
  warning('error', 'panelbrk:notConverged');  % a warning raised as an error
  expect_raised('panelbrk:notConverged', 'the warning turned into an error', @panelbrk, ...
                sweepLimit, 1);
  warning('on', 'panelbrk:notConverged');
  bad = bad_calls();
  for i = 1:rows(bad)
    [what, inputs, outputs, identifier] = bad{i, 1:4};
    expect_raised(identifier, what, @panelbrk, inputs, outputs);
  end
  printf('valgrind_calls: %d good and %d bad calls as expected\n', numel(good) + 3, rows(bad));
end
