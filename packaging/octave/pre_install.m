function pre_install(desc)
  % Builds the modules with the package's copy of make.m (mkoctfile --mex with the options
  % that keep every result bit-exact), so that installing needs only Octave and its development
  % files: no make, no CMake. src/FILES names the modules that pkg install then puts in place.
  source = fullfile(pwd(), 'src');
  addpath(source);
  cleanup = onCleanup(@() rmpath(source));
  printf('Compiling the panelbrk modules for %s %s\n', desc.name, desc.version);
  evalc('make()');
end
