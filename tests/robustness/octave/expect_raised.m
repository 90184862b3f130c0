function expect_raised(identifier, what, module, inputs, outputs)
  % The call module(inputs{:}) asking for that many outputs must raise identifier; what names
  % the call when it does not.
  try
    results = cell(1, outputs);
    [results{:}] = module(inputs{:});
    error('robustness:noError', '%s: no error raised', what);
  catch err
    if ~strcmp(err.identifier, identifier)
      error('robustness:wrongError', '%s: raised %s', what, err.identifier);
    end
  end
end
