function res = fit_test(panel, W, opts, breaks, selection)
  % fit.test: panelbrk_test on the fit's model (its data options, 'Constant', MinRegimeLength
  % and 'SE' where the test has it, else 'unit', as sequential_breaks), with the test's own
  % defaults (999 draws, seed 0): the sup test of the fit's number of breaks m (its dates are
  % the fit's: the least-SSR partition with m breaks), the test at the fit's dates ('known')
  % when 'Dates' gave them, and udmax (up to 5 breaks, fewer where regimes of MinRegimeLength
  % periods do not allow them) when the fit has none. A model the test refuses (its
  % identifier and message) gives a struct with fields refused and message in its place, so
  % that the fit is never lost to its test.
  se = 'unit';
  if any(strcmp(opts.SE.type, {'period', 'twoway', 'classical'}))
    se = opts.SE.type;
  end
  if strcmp(se, 'twoway') && nnz(any(panel.observed, 2)) < bootstrap_min_units()
    se = 'unit';
  end
  testOpts = rmfield(test_option_defaults(), 'Constant');   % the fit's 'Constant' is kept
  for name = fieldnames(testOpts)'
    opts.(name{1}) = testOpts.(name{1});
  end
  opts.SE = se;
  given = {};
  m = numel(breaks);
  if m == 0
    opts.Test = 'udmax';
  elseif strcmp(selection, 'dates')
    opts.Test = 'known';
    opts.Dates = breaks;
    given = {'Dates'};
  else
    opts.Test = 'sup';
    opts.Breaks = m;
  end
  try
    opts = check_test_options(opts, given, panel);
    res = break_test(panel, W, opts);
  catch err
    if strncmp(err.identifier, 'panelbrk:', 9) && ~strcmp(err.identifier, 'panelbrk:interrupted')
      res = struct('refused', err.identifier, 'message', err.message);
      return;
    end
    rethrow(err);
  end
end
