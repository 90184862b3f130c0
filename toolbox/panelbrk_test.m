function varargout = panelbrk_test(y, X, varargin)
%PANELBRK_TEST Test for common structural breaks in a panel regression, with p-values valid for
%   the panel at hand: a wild bootstrap (by unit, by period or by observation, to match 'SE'),
%   or asymptotic critical values for few units.
%
%   res = panelbrk_test(y, X, T)
%   res = panelbrk_test(y, X, 'Units', u, 'Periods', p)
%   res = panelbrk_test(..., Name, Value)
%   [res, draws] = panelbrk_test(...)   also the bootstrap's statistics, in replication order
%                                       (NaN where a draw's fit is not identified; for
%                                       'sequential' those of the last step), kept out of res
%                                       so that displaying res does not print 999 numbers
%
%   The model is that of panelbrk_breaks: y_it = x_it' * beta_t + e_it, the K coefficients
%   constant within regimes that break at periods common to all units. The statistic of a
%   partition into regimes is the F statistic ('Statistic', below; the default with the
%   bootstrap and a diagonal or no W) or the Wald statistic of equal coefficients across its regimes
%   divided by the number of breaks m (the scale of Bai and Perron's supF: about K without a
%   break), with the covariance of the regime coefficients that 'SE' chooses, as panelbrk_breaks
%   computes its standard errors: by default clustered by unit (HC1: the sandwich with the factor
%   G/(G-1)*(N-1)/(N-P): G the units and N the (unit, period) pairs observed, P the regime
%   coefficients and, with 'TimeEffects', the time effects, one fewer beside unit effects). The
%   dates of an
%   estimated partition minimise the weighted SSR over all partitions (the exact dynamic
%   programme of Bai and Perron 2003, J. Appl. Econometrics 18:1-22).
%
%   Tests ('Test')
%     'sup'         (default) no break against exactly 'Breaks' = m breaks (default 1): the
%                   statistic at the SSR-minimising m-break partition
%     'udmax'       no break against 1..m breaks ('Breaks', default 5): the largest over m of
%                   the 'sup' statistics
%     'sequential'  l against l+1 breaks for l = 0, 1, ... until a test does not reject at
%                   'Level' (or l+1 reaches 'Breaks', default 5): within each regime of the
%                   SSR-minimising l-break partition, the one-break statistic at that regime's
%                   best split; the largest. res.numBreaks is the number of breaks found,
%                   res.dates the least-SSR partition with that many breaks, res.steps the tests
%                   done (each with the dates of its own alternative). Also
%                   panelbrk_breaks(..., 'Criterion', 'sequential').
%     'known'       no break against the breaks in 'Dates' (first periods of regimes 2..m+1)
%
%   Partial structural change ('Constant', regressors: names from 'Names', column numbers or a
%   logical mask, as in panelbrk_breaks). The model has one coefficient across all regimes for
%   those regressors and one per regime for the others, and the tests test the breaking
%   coefficients only: the statistic is the Wald statistic (or F: the restricted SSR
%   reduction) of equal breaking coefficients across the regimes in that restricted model (P =
%   Kc + Kb*(m+1) in the factor), at the partition that minimises the restricted SSR. Those
%   dates are found as panelbrk_breaks finds them (the exact search over the breaking
%   columns for given constant coefficients, alternated with the restricted fit until a
%   partition repeats, from three starts): a partition no single step improves, not a
%   certified optimum; 'known' needs no dating. 'sequential': within each regime of the l
%   null breaks, the split that most lowers the restricted SSR of the whole panel (the
%   constant coefficients common to all l+2 regimes), and the statistic of equal breaking
%   coefficients across that regime's two parts. The bootstrap's null model is the pooled fit
%   (no break: the restriction binds nothing), for 'sequential' the restricted fit at the l
%   breaks; every draw is dated again. The asymptotic critical values are those for the Kb
%   breaking coefficients (Bai and Perron 2003 tabulate partial changes by q = Kb too).
%
%   Standard errors and their bootstrap ('SE')
%     'unit'       (default) scores clustered by unit, HC1 as above; wild bootstrap by unit
%                  (below): keeps any dependence within a unit, assumes units independent.
%     'period'     scores clustered by period, factor G/(G-1)*(N-1)/(N-P) with G the periods
%                  (as panelbrk_breaks' 'period'); wild bootstrap by period: all units'
%                  residuals of a period times one sign, which keeps any correlation across
%                  units within a period (a common shock, spatial dependence) and assumes
%                  periods independent (no serial correlation). A regime's covariance has
%                  only its periods as clusters, whose scores sum to zero at the regime's fit:
%                  with fewer than Kb + 1 periods (Kb the coefficients that break) it is
%                  singular and the Wald statistic not defined, so a 'MinRegimeLength' (or
%                  'Dates') allowing such a regime is refused (panelbrk:regimeTooShort, also
%                  for 'twoway'); give 'MinRegimeLength' about 15% of T. In
%                  bench/period_se_study.m (M = 20, T = 40, errors lambda_i*f_t + u_it with
%                  f_t iid over periods, lambda_i ~ U(0.5, 1.5), no break, 1,000 panels, 199
%                  draws) its size at 5% was 4.5% (Wald) and 5.6% (F) with MinRegimeLength 6,
%                  2.3% and 6.1% with 2 (the Wald conservative; 2 is now refused for the
%                  Wald there, K = 2), where 'unit'
%                  rejected 97-99%; with AR(1) errors (rho 0.5) within units too, which it
%                  assumes away, 5.6% and 8.0%.
%     'classical'  s^2 * inv(H), s^2 = SSR/(N - P), less the units with unit effects (as
%                  panelbrk_breaks' 'classical'); wild bootstrap by observation: each residual
%                  its own sign, the errors independent as the classical covariance assumes
%                  (the draws keep each residual's own variance, so the p-value stays valid
%                  under heteroskedasticity, though the statistic is not robust to it).
%     'twoway'     scores clustered by unit and by period (Cameron, Gelbach and Miller 2011,
%                  as panelbrk_breaks' 'twoway': the meat M/(M-1)*sum_i s_i*s_i' +
%                  T/(T-1)*sum_t s_t*s_t' - N/(N-1)*sum_it s_it*s_it', factor (N-1)/(N-P));
%                  wild bootstrap by the dimension with fewer clusters (units on a tie), as
%                  MacKinnon, Nielsen and Webb ("Wild bootstrap and asymptotic inference with
%                  multiway clustering", J. Business & Economic Statistics, 2021) study: the
%                  draws keep that dimension's dependence only; the two-way studentisation
%                  makes the statistic asymptotically free of the dependence either way. The
%                  meat is a difference: where the restricted covariance is not positive
%                  definite the statistic is not defined (refused, panelbrk:rankDeficient), a
%                  draw's is NaN and counts as exceeding the observed statistic (the method
%                  says how many), and udmax takes the largest over the m where it is defined
%                  (the method names the others). Needs at least 5 units. In bench/period_se_study.m (as for
%                  'period'; signs by unit there, 20 units against 40 periods) its size at
%                  5% was 2.3% with MinRegimeLength 6 and 5.3% with 2, and 2.9% with the
%                  AR(1) errors within units too (MinRegimeLength 6; 'unit' 82%): valid but
%                  conservative, with about 15% of the draws NaN. Where one dimension's
%                  dependence suffices, 'unit' or 'period' is the sharper test.
%     'driscoll-kraay' with fewer than 5 units (a single series included): the HAC Wald
%     statistic, the period scores weighed by Andrews' (1991) quadratic spectral kernel with
%     his AR(1) plug-in bandwidth, no prewhitening (on a single series the Wald of R's
%     sandwich::kernHAC covariance), with the asymptotic critical values; not with 'Constant'.
%     With 5 units or more it is refused (panelbrk:invalidOption): its matching bootstrap
%     (signs on blocks of consecutive periods) needs a block length the test would have to
%     guess.
%     With 'Statistic', 'f' the statistic has no covariance: 'SE' then only sets the
%     bootstrap's sign pattern. With unit effects and 'sequential', signs by period or
%     observation move a draw's unit means off zero: every draw is demeaned within units again
%     (by each unit's mean over its observed periods, then the time effects concentrated again
%     with 'TimeEffects'; two-way
%     effects on an unbalanced panel are projected again exactly, as with 'unit'); on an
%     unbalanced panel with unit effects only and a W that is not diagonal those means are not
%     the unit effects, and signs other than by unit are refused there. With fewer than 5 units
%     (the asymptotic critical values below) 'unit' keeps the heteroskedasticity-robust
%     covariance of single observations, 'period' clusters by period (valid as T grows:
%     robust to correlation across units within a period) and 'classical' is the classic
%     homoskedastic supF's Wald form.
%
%   P-values
%     With at least 5 units: the wild bootstrap (signs by unit with the default 'SE'). The
%     null model (no break; l breaks at their estimated dates for 'sequential') is fitted, and
%     each replication multiplies the residuals of each whole unit (period, observation: 'SE')
%     by one random sign (Rademacher), adds them to the fitted values and recomputes the
%     statistic, dates included. With 'unit': serial correlation and
%     heteroskedasticity within units are kept; units are assumed independent (a factor common
%     to all units is not: add time effects or model it). p = (1 + #{draws >= statistic}) /
%     (replications + 1); the critical values are the draws' quantiles. The draws depend on
%     'Seed' only, not on the number of threads. In the study (bench/break_test_study.m, 1,000
%     samples per design, the test with 199 draws on each) its size at the 5% level was 4.0-6.2%
%     (Wald) and 4.5-7.4% (F) for iid, AR(1) (rho 0.5) and heteroskedastic errors with M = 20
%     or 100 and T = 20 or 50, and 3.2-6.3% (Wald) with M = 5 and 10 (T = 20), where
%     strucchange's supF on the pooled rows rejected 21-28% of the AR(1) panels; with a factor
%     common to all units every test rejects almost always (91-100%): add 'TimeEffects',
%     true. With them, in bench/time_effects_study.m (M = 20, T = 40, a factor with loadings
%     U(0.5, 1.5), 1,000 panels, 199 draws) the size at 5% was 4.2% (Wald) and 4.7% (F), with
%     10% of the pairs missing 3.5% and 5.0%, with unit effects too (in the estimator's model) 3.7%
%     and 5.1%, both and 10% missing 3.5% and 4.4% (Monte Carlo SE 0.7): the Wald slightly conservative. With M units there are only 2^M sign patterns, so with few units a
%     p-value below about 2^-M is not resolved (the test is then conservative: 1.9-3.2% for F
%     with 5 units).
%     With fewer units (a single time series is a panel of one unit): the asymptotic critical
%     values of Bai and Perron (1998, Econometrica 66:47-78; 2003), simulated by
%     bench/bai_perron_critical_values.cpp and checked against the published tables, for the K
%     breaking coefficients (Kb with 'Constant') and the trimming h/T (by default h = 15% of T,
%     as the estimator's; a given h is raised to at least 5% of T for these tests); the Wald
%     statistic then uses a heteroskedasticity-robust covariance (no serial correlation; HAC
%     with 'SE', 'driscoll-kraay'), and the p-value is interpolated between the tabulated levels 0.001..0.5 (a
%     bound at either end). 'known' then uses the chi-squared distribution with m*K (m*Kb)
%     degrees of freedom. res.method says which was used. In bench/series_test_study.m
%     (docs/study.md) its size at 5% for T = 100 and M = 1 or 3 was 4-7% with iid and
%     heteroskedastic errors, and 46-50% with AR(1) errors (HAC: 24-27%, strucchange's supF
%     47%): with serially correlated errors and few units no choice holds its size.
%
%   Options (name-value pairs)
%     The data options of panelbrk_breaks: 'W', 'UnitEffects', 'TimeEffects', 'Missing',
%     'MinRegimeLength' (the same default: 15% of T below 5 units), 'Names', 'PeriodLabels',
%     'Threads' (and 'Units', 'Periods'; an
%     unbalanced panel is tested on its observed pairs, each period's sums over its observed
%     units with the weights W(obs, obs), and a unit's bootstrap sign flips its observed
%     residuals). With unit effects the model is panelbrk_breaks': one set of unit effects
%     shared by every regime. 'sup', 'udmax' and 'known' take the statistic of m breaks at
%     panelbrk_breaks' least-SSR partition with m breaks (its exact unit-effects search, so
%     res.dates are fit.breaks of panelbrk_breaks(..., 'NumBreaks', m)), the effects profiled
%     out of each fit (least squares with unit dummies), and every bootstrap draw is dated by the
%     same search (its effects estimated again, so no sign pattern is refused). A draw then costs
%     a search: with 999 draws on 4 threads, about 0.1 s for 'sup' on Produc (48 states, 17
%     years, K = 4) or on a 100 x 20 panel (K = 2), 1-3 s for 'udmax' (5 breaks). In
%     bench/effects_test_study.m (M = 20, T = 20, effects correlated with x, 1,000 panels, 199
%     draws) the sup test's size at 5% was 6.2% (Wald) and 5.7% (F) with iid errors, 5.0% and
%     5.5% with AR(1) errors (rho 0.5), and its date was the estimator's in every panel. 'sequential'
%     splits one regime at a time: there y and X are demeaned within units (over each unit's
%     observed periods) and the splits minimise the SSR of the demeaned data. With time effects
%     each period's W-weighted mean is concentrated out (exact, as in panelbrk_breaks), and
%     every bootstrap draw is concentrated again by the same period weights before its
%     statistic is computed (the signs would otherwise move the draw out of the model);
%     with both effects on a balanced panel this keeps the unit means at zero too, so the
%     draw is again two-way demeaned. With both effects on an unbalanced panel the two are
%     coupled: y and X are their exact two-way projection (the unit effects' normal equations
%     solved, as panelbrk_breaks does), and every draw is projected again the same way
%     (O(M^2) plus W's products per draw).
%     'Test'          'sup' (default), 'udmax', 'sequential' or 'known'
%     'Constant'      regressors whose coefficient does not break (see above); none by default
%     'Breaks'        m (see the tests)
%     'Dates'         the breaks for 'known' (only there): indices 2..T or the periods'
%                     labels, as in panelbrk_breaks
%     'Level'         the level of the sequential tests, default 0.05
%     'Replications'  bootstrap replications, default 999
%     'Seed'          the bootstrap's seed, a whole number, default 0
%     'SE'            'unit' (default), 'period', 'twoway' or 'classical': the covariance of
%                     the Wald statistic and the bootstrap's signs (see above)
%     'Statistic'     'f' (the default with the bootstrap, at least 5 units, and W absent or
%                     diagonal) or 'wald' (the default with fewer units, the asymptotic
%                     critical values, and with any other W, where each draw's F needs its
%                     own e'*W*e, O(M^2) a period: 26 s against 6.5 s for 999 draws with a
%                     dense W of 4000 units): 'wald' the
%                     clustered Wald statistic above; 'f' the F statistic, (SSR_0 - SSR_m)/m / (SSR_m/(N - P - e)), SSR_0 the null
%                     model's SSR (no break; the l breaks for 'sequential'), SSR_m the
%                     alternative's (the split regime's reduction, for 'sequential'), P its
%                     coefficients and e the effects estimated (one per unit observed, and the
%                     time effects); on the Wald statistic's scale (divided by m, not by m K),
%                     so that on a single series it is strucchange's Fstats and the Wald
%                     statistic with 'SE', 'classical'. Its bootstrap p-value is as valid (each
%                     draw's F on its own SSRs; the draws keep the dependence within units).
%                     The default follows bench/statistic_choice_study.m (docs/study.md): at
%                     the same size the F statistic counted three breaks of 0.7 right (M = 10,
%                     T = 40, sequential) in 83.4% of iid panels against 30.1% for the Wald
%                     (AR(1) errors: 27.0% against 7.8%), and rejected an intercept break of
%                     0.25 (M = 20, T = 40) in 71% against 56% (AR(1): 28% against 16%); the
%                     Wald is the sharper test of a slope break under AR(1) errors (45%
%                     against 30%): ask for it there. In the older study, with a small break and
%                     20 units, it rejected 58-64% of iid panels where the Wald statistic
%                     rejected 39-49% (strucchange's supF on the pooled rows, whose size holds
%                     there, 62-69%), but less often than the Wald statistic under AR(1)
%                     errors with 100 units (23-24% against 28-36%). With few units it is the
%                     classic homoskedastic supF.
%
%   res, a struct with fields
%     test, statisticName ('wald' or 'f'), se (the 'SE' used), statistic, pValue, criticalValues (at levels 0.10, 0.05, 0.01, in the field
%     levels), dates (the partition of the statistic: periods 1..T, first periods of regimes
%     2..), dateLabels, numBreaks ('sequential'), method (how the p-value was obtained),
%     replications (0 for the asymptotic values; the draws themselves are the second
%     output), byBreaks ('udmax': the statistic for each m), byDate ('sup' with one
%     break: 1 x T, the statistic of the partition with its break at each period, NaN where
%     no regime of minRegimeLength periods fits on a side; statistic is its value at dates,
%     the least-SSR date: with 'f' also its largest, with the Wald statistic not always;
%     panelbrk_plot(res) draws it with the 5% critical value), periodLabels and periodValues
%     (the T periods, as in the fit),
%     steps ('sequential'), level, minRegimeLength (h searched), M, T, K.
%
%   Errors, all raised before any estimation unless said: those of panelbrk_breaks for the
%   data (panelbrk:rankDeficient for regressors collinear over the whole panel, after the
%   effects; not the refusals of its per-period fits, which the test has not: panelbrk:tooFewUnits,
%   a single series being a panel of one unit, nor collinearity within a period), and
%     panelbrk:invalidOption       Test unknown, Level outside (0, 1), Replications not a
%                                  positive whole number, Seed or Breaks not a whole number;
%                                  'Dates' with a test other than 'known', 'known' without
%                                  'Dates', 'Breaks' with 'known'; 'Constant' naming an
%                                  unknown regressor or column, one twice, or every regressor;
%                                  'SE' unknown or 'driscoll-kraay' with 5 units or more (no
%                                  matching bootstrap) or with 'Constant',
%                                  'twoway' with fewer than 5 units, or signs not by unit
%                                  ('period', 'classical', 'twoway' with fewer periods than
%                                  units) with 'UnitEffects' and 'sequential' on an unbalanced
%                                  panel with a W that is not diagonal (and no 'TimeEffects')
%     panelbrk:tooFewObservations  a period with no unit observed, or with unit effects a unit
%                                  observed once
%     panelbrk:datesOutOfRange, panelbrk:datesNotIncreasing, panelbrk:regimeTooShort
%                                  'Dates' not whole periods 2..T, not increasing, or making a
%                                  regime shorter than MinRegimeLength (as panelbrk_breaks);
%                                  with the Wald statistic and 'SE' 'period' or 'twoway', a
%                                  regime the test can form with fewer than Kb + 1 periods
%     panelbrk:tooManyBreaks       more breaks than regimes of h periods allow
%     panelbrk:tooFewPeriods       with 'TimeEffects', no observations left for the noise
%                                  beside the effects and the coefficients of the most breaks
%     panelbrk:noCriticalValues    few units with more than 10 regressors or 5 breaks
%     panelbrk:rankDeficient       after the estimation, a statistic that is not defined: the
%                                  two-way covariance not positive definite, or the
%                                  covariance clustered by unit or period is
%                                  singular at the partition tested (its clusters' scores span
%                                  fewer directions than the restrictions: units that repeat
%                                  one another, or few clusters for many breaks), or no
%                                  partition has identified regimes with residuals left
%
%   Example (Produc data):
%     res = panelbrk_test(log(gsp), [ones(N,1), log([pcap, pc, emp]), unemp], ...
%                         'Units', state, 'Periods', year);
%
%   See also PANELBRK_BREAKS, PANELBRK_SUMMARY, PANELBRK_BREAKTEST.

  check_call('panelbrk_test', nargin, 2, nargout, 2, ...
             'res = panelbrk_test(y, X, T) or panelbrk_test(y, X, ''Units'', u, ''Periods'', p)');
  [panel, opts, given] = parse_data_call(y, X, varargin, test_option_defaults(), 'panelbrk_test');
  [panel, W, opts] = check_data_inputs(panel, opts);
  opts = check_test_options(opts, given, panel);
  check_observed_pattern(panel, opts);
  require_module('panelbrk_breaktest');
  if opts.TimeEffects
    panel = concentrate_time_effects(panel, W, opts.UnitEffects);
  end
  [varargout{1}, varargout{2}] = break_test(panel, W, opts);
end
