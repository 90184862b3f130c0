function opts = check_test_options(opts, given, panel)
  % The checks of panelbrk_test's own options (test_option_defaults), before any estimation,
  % after check_data_inputs. given: the option names the user gave. Adds the settings the test
  % runs with: bootstrap (true with at least bootstrap_min_units units), searchLength (the
  % shortest regime searched: MinRegimeLength, raised to 5% of T for the asymptotic critical
  % values), M, T, constant (the 'Constant' mask, 1 x K logical) and Kb, the coefficients that
  % break (the q of the asymptotic critical values). 'SE' is 'unit', 'period', 'twoway',
  % 'classical' or, with fewer than bootstrap_min_units units, 'driscoll-kraay' (the HAC Wald
  % with asymptotic critical values; refused with more: no matching bootstrap).
  T = panel.T;
  M = panel.M;
  K = size(panel.X, 2);
  opts.constant = constant_regressors(opts.Constant, opts.Names, K, ...
                                      struct('UnitEffects', opts.UnitEffects, 'TimeEffects', ...
                                             opts.TimeEffects, 'Method', 'certified', ...
                                             'Criterion', 'bic'));
  opts.Kb = nnz(~opts.constant);
  h = opts.MinRegimeLength;
  opts.Test = option_choice(opts.Test, 'Test', {'sup', 'udmax', 'sequential', 'known'});
  opts.SE = option_choice(opts.SE, 'SE', {'unit', 'period', 'twoway', 'driscoll-kraay', ...
                                          'classical'});
  opts.Level = option_number(opts.Level, 'Level', 'a number strictly between 0 and 1', ...
                             @(v) v > 0 && v < 1);
  opts.Replications = option_number(opts.Replications, 'Replications', ...
                                    'a positive whole number (at most 2^31-1)', ...
                                    @(v) v >= 1 && v == round(v) && v <= 2147483647);
  opts.Seed = option_number(opts.Seed, 'Seed', 'a whole number from 0 to 2^31-1', ...
                            @(v) v >= 0 && v == round(v) && v <= 2147483647);
  datesGiven = any(strcmp(given, 'Dates'));
  if datesGiven && ~strcmp(opts.Test, 'known')
    error('panelbrk:invalidOption', ['''Dates'' is for ''Test'', ''known'' (the test at ', ...
          'given dates); the ''%s'' test estimates the dates itself: drop ''Dates'' or use ', ...
          '''Test'', ''known''.'], opts.Test);
  end
  if strcmp(opts.Test, 'known') && ~datesGiven
    error('panelbrk:invalidOption', '''Test'', ''known'' needs the breaks in ''Dates''.');
  end
  if strcmp(opts.Test, 'known') && any(strcmp(given, 'Breaks'))
    error('panelbrk:invalidOption', ['''Breaks'' does not apply to ''Test'', ''known'': ', ...
          'the breaks are the ''Dates''.']);
  end

  opts.M = M;
  opts.T = T;
  opts.bootstrap = M >= bootstrap_min_units();
  if isempty(opts.Statistic)   % test_option_defaults: by whether the bootstrap runs
    % The F where the bootstrap runs and W is diagonal; with another W each draw's F needs
    % its own e'*W*e, O(M^2) a period and draw (a dense W of 4000 units: 26 s against the
    % Wald's 6.5 s for 999 draws), and the Wald stays the default.
    opts.Statistic = 'wald';
    if opts.bootstrap && (~isfield(opts, 'diagonalWeight') || opts.diagonalWeight)
      opts.Statistic = 'f';
    end
  end
  opts.Statistic = option_choice(opts.Statistic, 'Statistic', {'wald', 'f'});
  if strcmp(opts.SE, 'driscoll-kraay') && opts.bootstrap
    error('panelbrk:invalidOption', ['panelbrk_test has no ''SE'', ''driscoll-kraay'' with %d ', ...
          'units or more: its matching bootstrap (signs on blocks of consecutive periods) needs ', ...
          'a block length the test cannot choose for you. Use ''SE'', ''unit'' (keeps any serial ', ...
          'correlation within units) or ''period'' (correlation across units within a period), ', ...
          'or ''TimeEffects'', true for a factor common to all units. With fewer units (a single ', ...
          'series) it is the HAC Wald test with asymptotic critical values.'], bootstrap_min_units());
  end
  if strcmp(opts.SE, 'driscoll-kraay') && any(opts.constant)
    error('panelbrk:invalidOption', ['''SE'', ''driscoll-kraay'' tests every coefficient: drop ', ...
          '''Constant'', or give ''SE'', ''unit'' to test the breaking ones.']);
  end
  if strcmp(opts.SE, 'twoway') && ~opts.bootstrap
    error('panelbrk:invalidOption', ['''SE'', ''twoway'' needs at least %d units (clusters ', ...
          'by unit and a bootstrap by one dimension); the panel has %d: use ''SE'', ', ...
          '''period'' or the default.'], bootstrap_min_units(), M);
  end
  opts.searchLength = h;
  if ~opts.bootstrap && ~strcmp(opts.Test, 'known')
    opts.searchLength = max(h, ceil(0.05 * T));
  end
  most = floor(T / opts.searchLength) - 1;
  if strcmp(opts.Test, 'known')
    opts.Dates = check_break_dates(opts.Dates, panel.periodLabels, panel.periodValues, h, 'Dates');
  else
    if isempty(opts.Breaks)
      opts.Breaks = 1;
      if ~strcmp(opts.Test, 'sup')
        opts.Breaks = max(min(5, most), 1);
      end
    end
    opts.Breaks = option_number(opts.Breaks, 'Breaks', 'a positive whole number', ...
                                @(v) v >= 1 && v == round(v));
    if opts.Breaks > most
      error('panelbrk:tooManyBreaks', ['''Breaks'' = %d is more than the panel allows: %d ', ...
            'periods hold at most %d breaks with regimes of at least %d periods%s.'], ...
            opts.Breaks, T, max(most, 0), opts.searchLength, trimming_note(opts, h));
    end
    if ~opts.bootstrap && (opts.Kb > 10 || opts.Breaks > 5)
      error('panelbrk:noCriticalValues', ['With %d unit(s) the test uses the asymptotic ', ...
            'critical values, tabulated for at most 10 breaking regressors and 5 breaks; ', ...
            'given %d breaking regressors and %d breaks. Use at least %d units for the ', ...
            'bootstrap, or fewer regressors or breaks.'], M, opts.Kb, opts.Breaks, ...
            bootstrap_min_units());
    end
  end
  check_residual_dof(panel, opts);
  check_period_clusters(opts);
end

% The Wald statistic clustered by period ('period', 'twoway') has in each regime at most G - 1
% independent score directions, G the regime's periods (their scores sum to zero at the
% regime's fit): a regime of fewer than Kb + 1 periods makes its covariance singular, and the
% rounding then gives any value (thousands, or NaN). Refused for the regimes the test can form:
% the known dates', or regimes of searchLength periods for the searched tests and their draws.
function check_period_clusters(opts)
  if ~strcmp(opts.Statistic, 'wald') || ~any(strcmp(opts.SE, {'period', 'twoway'}))
    return;
  end
  needed = opts.Kb + 1;
  if strcmp(opts.Test, 'known')
    shortest = min(diff([1, opts.Dates(:)', opts.T + 1]));
    remedy = sprintf(['Test dates whose regimes have at least %d periods, or use ''SE'', ', ...
                      '''unit'' or ''Statistic'', ''f'''], needed);
  else
    shortest = opts.searchLength;
    remedy = sprintf(['Use ''MinRegimeLength'', %d or more, ''SE'', ''unit'', or ', ...
                      '''Statistic'', ''f'''], needed);
    if isfield(opts, 'Criterion')   % panelbrk_breaks' 'Criterion', 'sequential'
      remedy = sprintf(['Use ''MinRegimeLength'', %d or more, ''SE'', ''unit'', or another ', ...
                        '''Criterion'' (''bic'', ''lwz'')'], needed);
    end
  end
  if shortest >= needed
    return;
  end
  error('panelbrk:regimeTooShort', ['''SE'', ''%s'' clusters each regime''s scores by its ', ...
        'periods: a regime of %d period(s) gives its %d breaking coefficient(s) at most %d ', ...
        'independent direction(s) (its periods'' scores sum to zero at its fit), so the Wald ', ...
        'statistic''s covariance is singular there and the statistic not defined. %s.'], ...
        opts.SE, shortest, opts.Kb, shortest - 1, remedy);
end

% With time effects the largest alternative needs residual degrees of freedom beyond the effects
% and its regimes' coefficients (as panelbrk_breaks checks its fit).
function check_residual_dof(panel, opts)
  if ~opts.TimeEffects
    return;
  end
  m = numel(opts.Dates);
  if ~strcmp(opts.Test, 'known')
    m = opts.Breaks;
  end
  units = nnz(any(panel.observed, 2));
  effects = effect_count(struct('unitEffects', opts.UnitEffects, 'timeEffects', true, ...
                                'observedUnits', units, 'T', panel.T));
  K = numel(opts.constant);
  coefficients = K - opts.Kb + opts.Kb * (m + 1);
  if panel.N <= effects + coefficients
    error('panelbrk:tooFewPeriods', ['%d observations leave nothing to estimate the noise ', ...
          'beside %d effects and the %d coefficients of %d breaks: use more periods, fewer ', ...
          'regressors or fewer breaks.'], panel.N, effects, coefficients, m);
  end
end

function note = trimming_note(opts, h)
  note = '';
  if opts.searchLength > h
    note = ' (5% of the periods: the asymptotic critical values need that trimming)';
  end
end
