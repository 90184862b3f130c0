function varargout = panelbrk_regimes(fit)
%PANELBRK_REGIMES The regime of every observation of a panelbrk_breaks fit, as data.
%
%   regime = panelbrk_regimes(fit)            N x 1: the regime (1..m+1) of each row of y, in the
%                                             order the rows were given; NaN for a row that
%                                             'Missing', 'omit' dropped
%   [regime, labels] = panelbrk_regimes(fit)  and the regimes' names, {'1970-1980'; '1981-1986'}
%
%   Regime r holds the periods fit.regimes(r).first to fit.regimes(r).last: a row's regime is
%   one more than the number of breaks at or before its period. Use it in other models, as
%   dummies (regime == r) or to split a regressor by regime (X .* (regime == r)).
%
%   Errors: panelbrk:invalidFit (fit is not what panelbrk_breaks returns), panelbrk:tooFewInputs,
%   panelbrk:tooManyOutputs.
%
%   See also PANELBRK_BREAKS.

  check_call('panelbrk_regimes', nargin, 1, nargout, 2, '[regime, labels] = panelbrk_regimes(fit)');
  check_fit(fit, 'panelbrk_regimes');
  if ~isfield(fit, 'rowPeriods')
    error('panelbrk:invalidFit', ['panelbrk_regimes takes the struct that panelbrk_breaks ', ...
          'returns; the struct given lacks the field rowPeriods (a fit of an older version?).']);
  end
  regime = NaN(size(fit.rowPeriods));
  kept = ~isnan(fit.rowPeriods);
  regimeOfPeriod = cumsum(accumarray([fit.regimes.first]', 1, [fit.T, 1]));
  regime(kept) = regimeOfPeriod(fit.rowPeriods(kept));
  labels = arrayfun(@(r) regime_span(r, fit.periodLabels), fit.regimes(:), 'UniformOutput', false);
  varargout = {regime, labels};
  varargout = varargout(1:max(nargout, 1));
end
