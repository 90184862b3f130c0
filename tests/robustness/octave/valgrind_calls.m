function valgrind_calls()
  % Good and bad calls of panelbrk for a memcheck run: every good call must return a T x K
  % result, every bad call must raise its identifier.
  good = {
    robustness_panel(3, 4, 2, 1);
    robustness_panel(5, 12, 3, 2);
    robustness_panel(4, 1, 2, 3);     % one period
    robustness_panel(0, 5, 2, 4);     % empty panel
    robustness_panel(3, 4, 0, 5);     % no regressors
    robustness_panel(300, 30, 3, 6);  % large enough for the tables to use threads
  };
  nan_panel = robustness_panel(3, 4, 2, 7);
  nan_panel{1}(2) = NaN; nan_panel{2}(5) = Inf;
  zero_panel = robustness_panel(3, 4, 2, 8);
  zero_panel{7} = 1;                  % tol >= 1: zeros
  neg_tol = robustness_panel(3, 6, 2, 9);
  neg_tol{7} = -1; neg_tol{8} = 5;
  good = [good; {nan_panel; zero_panel; neg_tol}];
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
  bad = bad_calls();
  for i = 1:rows(bad)
    try
      if bad{i, 4} == 2
        [a, b] = panelbrk(bad{i, 3}{:});
      else
        theta = panelbrk(bad{i, 3}{:});
      end
      error('robustness:noError', '%s: no error raised', bad{i, 1});
    catch err
      if ~strcmp(err.identifier, bad{i, 2})
        error('robustness:wrongError', '%s: raised %s', bad{i, 1}, err.identifier);
      end
    end
  end
  printf('valgrind_calls: %d good and %d bad calls as expected\n', numel(good) + 2, rows(bad));
end
