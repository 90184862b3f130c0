function defaults = data_option_defaults()
  % The data options every toolbox estimation takes, with their defaults (the one place they are
  % written): how the rows are identified, the weight matrix, the unit effects, the shortest
  % regime, the names and labels, and the threads. Checked by check_data_inputs.
  defaults = struct('Units', [], 'Periods', [], 'W', [], 'MinRegimeLength', 2, ...
                    'UnitEffects', false, 'Names', [], 'PeriodLabels', [], 'Threads', 0);
end
