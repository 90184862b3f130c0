function seed_random(s)
  % Seeds the uniform and normal generators the studies draw from, in Octave and MATLAB alike.
  if exist('OCTAVE_VERSION', 'builtin')
    randn('state', s);
    rand('state', s);
  else
    rng(s);
  end
end
