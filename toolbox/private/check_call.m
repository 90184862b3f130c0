function check_call(caller, inputs, fewest, outputs, most, usage)
  % The counts of a toolbox call, before any input is read: panelbrk:tooFewInputs for fewer
  % than fewest inputs, panelbrk:tooManyOutputs for more than most outputs; usage shows the
  % call.
  if inputs < fewest
    error('panelbrk:tooFewInputs', '%s needs at least %d input(s), given %d: %s.', caller, ...
          fewest, inputs, usage);
  end
  if outputs > most
    error('panelbrk:tooManyOutputs', ['Too many output arguments: %s returns at most %d, ', ...
          'asked for %d: %s.'], caller, most, outputs, usage);
  end
end
