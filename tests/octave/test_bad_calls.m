function test_bad_calls()
  % Each call of bad_calls breaks exactly one rule and must raise that rule's identifier, with
  % a message that names the argument, leaving every input unchanged.
  calls = bad_calls();
  for i = 1:rows(calls)
    [what, inputs, outputs, identifier, part] = calls{i, :};
    before = fingerprints(inputs);
    raised = '';
    message = '';
    try
      if outputs == 1
        result = panelbrk(inputs{:}); %#ok<NASGU>
      else
        [first, second] = panelbrk(inputs{:}); %#ok<ASGLU>
      end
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

% The bits of every real double input (the only kind whose data the module reads). A fresh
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
