function M = bootstrap_min_units()
  % The fewest units for which the tests use the wild bootstrap by unit; with fewer, the
  % asymptotic critical values. From the size study (bench/break_test_study.m).
  M = 10;
end
