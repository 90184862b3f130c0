function defaults = data_option_defaults()
  % The data options every toolbox estimation takes, with their defaults (the one place they are
  % written): how the rows are identified, what to do with missing values, the weight matrix
  % (or the spatial neighbours it is made from), the unit and time effects, the shortest
  % regime, the names and labels, and the threads. Checked by check_data_inputs (and 'Missing'
  % by parse_data_call). MinRegimeLength []: check_data_inputs' rule (default_regime_length).
  defaults = struct('Units', [], 'Periods', [], 'Missing', 'error', 'W', [], ...
                    'SpatialWeights', [], 'SpatialRho', [], 'MinRegimeLength', [], ...
                    'UnitEffects', false, 'TimeEffects', false, 'Names', [], ...
                    'PeriodLabels', [], 'Threads', 0);
end
