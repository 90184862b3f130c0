function defaults = test_option_defaults()
  % The options of panelbrk_test beyond the data options, with their defaults (the one place
  % they are written); 'Breaks' [] means 1 for 'sup' and up to 5 for 'udmax' and 'sequential'
  % (fewer when regimes of MinRegimeLength periods do not allow them); 'Constant' [] means
  % every coefficient breaks; 'SE' 'unit' is the covariance clustered by unit with the wild
  % bootstrap by unit; 'Statistic' [] means 'f' where the bootstrap runs (at least
  % bootstrap_min_units units: more powerful than the clustered Wald at the same size in
  % bench/statistic_choice_study.m) and 'wald' with the asymptotic critical values. Checked by
  % check_test_options.
  defaults = struct('Test', 'sup', 'Breaks', [], 'Dates', [], 'Level', 0.05, ...
                    'Replications', 999, 'Seed', 0, 'Statistic', [], 'Constant', [], ...
                    'SE', 'unit');
end
