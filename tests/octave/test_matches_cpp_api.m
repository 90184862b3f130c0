function test_matches_cpp_api()
  % The same panels through Octave and through the C++ API give the same bits.
  %       M   T   K  lambda  seed
  cases = [5   6   2  0.05    1
           8  10   3  0.02    2
           3  12   1  0.10    3
          12   9   2  0.01    4
           6   1   2  0.05    5
           4   7   2  0       6];
  zeroRows = 0;
  nonzeroRows = 0;
  for i = 1:rows(cases)
    p = random_panel(cases(i, 1), cases(i, 2), cases(i, 3), cases(i, 5));
    p.lambda = cases(i, 4);
    if i == 2
      p.Theta0 = 0.1 * randn(p.T, p.K);  % a start that is not zero
    end
    expected = estimate_with_cpp_api(p);
    theta = panelbrk(p.y, p.X, p.W, p.lambda, p.Theta0, p.w, p.tol, p.maxSweeps);
    assert(size(theta), [p.T, p.K]);
    assert(isequal(typecast(theta(:), 'uint64'), typecast(expected(:), 'uint64')), ...
           'panel %d: Octave and C++ results differ in their bits', i);
    changes = theta(2:end, :);
    zeroRows = zeroRows + sum(all(changes == 0, 2));
    nonzeroRows = nonzeroRows + sum(any(changes ~= 0, 2));
  end
  % Both the zero test and the penalised update were exercised.
  assert(zeroRows > 0 && nonzeroRows > 0);

  % NaN and Inf flow through the same way.
  p = random_panel(4, 5, 2, 7);
  p.y(3) = NaN;
  p.X(6, 2) = Inf;
  expected = estimate_with_cpp_api(p);
  theta = panelbrk(p.y, p.X, p.W, p.lambda, p.Theta0, p.w, p.tol, p.maxSweeps);
  assert(isequal(typecast(theta(:), 'uint64'), typecast(expected(:), 'uint64')));
  printf('%d panels bit-identical to the C++ API\n', rows(cases) + 1);
end
