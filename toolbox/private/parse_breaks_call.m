function [panel, opts] = parse_breaks_call(y, X, args)
  % The call of panelbrk_breaks (parse_data_call), with the defaults of its method's options
  % (the one place they are written). Returns the panel stacked unit by unit and the options,
  % not yet checked.
  methodDefaults = struct('Weights', 'adaptive', 'AdaptiveExponent', 1, 'Lambda', [], ...
                          'Criterion', 'bic', 'Method', 'certified', 'Level', 0.95, ...
                          'SE', 'unit', 'SELags', [], 'NumBreaks', [], 'Dates', [], ...
                          'Constant', []);
  [panel, opts, given] = parse_data_call(y, X, args, methodDefaults, 'panelbrk_breaks');
  % 'Dates', [] asks for the fit without a break, which the default [] does not.
  opts.datesGiven = any(strcmp(given, 'Dates'));
end
