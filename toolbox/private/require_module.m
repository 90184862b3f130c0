function require_module(name)
  % panelbrk:notBuilt unless the compiled module name is on the path.
  if ~exist(name, 'file')
    error('panelbrk:notBuilt', ['%s is not on the path: build the modules with make.m ', ...
                                '(or CMake) and add the folder holding them to the path.'], name);
  end
end
