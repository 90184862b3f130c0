function M = bootstrap_min_units()
  % The fewest units for which the tests use the wild bootstrap by unit; with fewer, the
  % asymptotic critical values. The size study (bench/break_test_study.m) found the bootstrap
  % test (Wald, 199 draws) at 3.2-6.3% for the 5% level with M = 5 and 10 units (T = 20; iid,
  % AR(1) and heteroskedastic errors) where the asymptotic test reached 5-28%.
  M = 5;
end
