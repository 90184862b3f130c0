function check_bad_calls(module, calls)
  % Runs each row of a table of bad calls, {what, inputs, number of outputs, identifier, text the
  % message must hold}, through the function handle module: each call must raise that identifier,
  % with a message holding the text, and leave every input unchanged.
  for i = 1:rows(calls)
    [what, inputs, outputs, identifier, part] = calls{i, :};
    before = fingerprints(inputs);
    raised = '';
    message = '';
    try
      results = cell(1, outputs);
      [results{:}] = module(inputs{:});
    catch err
      raised = err.identifier;
      message = err.message;
    end
    assert(strcmp(raised, identifier), '%s: raised "%s" (%s), expected "%s"', what, raised, ...
           message, identifier);
    assert(~isempty(strfind(message, part)), '%s: message "%s" lacks "%s"', what, message, part);
    assert(isequal(fingerprints(inputs), before), '%s: an input changed', what);
  end
  printf('%d bad calls raised their identifiers\n', rows(calls));
end

% The bits of every real double input (the only kind whose data the modules read). A fresh
% array, so it shares no storage with the input.
function f = fingerprints(inputs)
  f = cell(size(inputs));
  for i = 1:numel(inputs)
    v = inputs{i};
    if isa(v, 'double') && isreal(v) && ~issparse(v)
      f{i} = typecast(v(:), 'uint64');
    end
  end
end
