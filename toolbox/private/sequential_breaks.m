function res = sequential_breaks(panel, W, opts)
  % The breaks of panelbrk_breaks(..., 'Criterion', 'sequential'): panelbrk_test's sequential
  % tests at level 1 - opts.Level (the fit's 'Level', 0.95 by default, so 0.05), with its other
  % defaults (test_option_defaults), the fit's MinRegimeLength and 'SE' ('driscoll-kraay',
  % which the test has not, and 'twoway' with fewer than 5 units test with 'unit'). res is the test's result;
  % res.dates the breaks.
  intervalLevel = opts.Level;
  % The fit's 'SE' where the test has it ('unit', 'period', 'twoway', 'classical'), else 'unit'.
  se = 'unit';
  if any(strcmp(opts.SE.type, {'period', 'twoway', 'classical'}))
    se = opts.SE.type;
  end
  if strcmp(se, 'twoway') && nnz(any(panel.observed, 2)) < bootstrap_min_units()
    se = 'unit';   % too few units for its clusters: the asymptotic test's default
  end
  testOpts = rmfield(test_option_defaults(), 'Constant');   % the fit's 'Constant' is kept
  for name = fieldnames(testOpts)'
    opts.(name{1}) = testOpts.(name{1});
  end
  opts.SE = se;
  opts.Test = 'sequential';
  opts.Level = 1 - intervalLevel;
  opts = check_test_options(opts, {}, panel);
  res = break_test(panel, W, opts);
end
