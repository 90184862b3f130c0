function post_install(desc)
  % Octave reads a MEX file's help from the .m file of the same name in its folder, but pkg
  % install puts the .m files in the package folder and the modules in the architecture's
  % folder: move the modules' help files to the modules.
  modules = dir(fullfile(desc.archprefix, '*', 'panelbrk.mex'));
  if numel(modules) ~= 1
    error('panelbrk:install', 'panelbrk.mex was not found under %s after the build.', ...
          desc.archprefix);
  end
  moduleDir = modules(1).folder;
  for name = {'panelbrk.m', 'panelbrk_path.m', 'panelbrk_segments.m'}
    [ok, message] = movefile(fullfile(desc.dir, name{1}), fullfile(moduleDir, name{1}));
    if ~ok
      error('panelbrk:install', 'Cannot move the help file %s next to its module: %s', ...
            name{1}, message);
    end
  end
end
