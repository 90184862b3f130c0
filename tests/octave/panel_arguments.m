function args = panel_arguments(p)
  % The eight inputs of panelbrk for panel p (random_panel), as a cell.
  args = {p.y, p.X, p.W, p.lambda, p.Theta0, p.w, p.tol, p.maxSweeps};
end
