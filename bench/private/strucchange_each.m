function out = strucchange_each(series, expression, columns)
  % R's strucchange on each of series (a cell of matrices: y, then a regressor z where there is
  % one, in time order): the R expression (e.g. 'sctest(Fstats(y ~ 1, from = 0.15))$p.value')
  % evaluated for each with y and z set, its columns values as row s of out. Needs Rscript
  % with strucchange on the path.
  folder = tempname();
  mkdir(folder);
  for s = 1:numel(series)
    dlmwrite(fullfile(folder, sprintf('%d.csv', s)), series{s}, 'precision', 17);
  end
  script = fullfile(folder, 'run.R');
  fid = fopen(script, 'w');
  fprintf(fid, ['suppressMessages(library(strucchange))\n', ...
                'n <- %d; out <- matrix(0, n, %d)\n', ...
                'for (s in 1:n) { d <- as.matrix(read.csv(file.path("%s", paste0(s, ".csv")), header = FALSE))\n', ...
                '  y <- d[, 1]; if (ncol(d) > 1) z <- d[, 2]\n', ...
                '  out[s, ] <- %s }\n', ...
                'write(t(out), file.path("%s", "out.txt"), ncolumns = %d)\n'], ...
          numel(series), columns, folder, expression, folder, columns);
  fclose(fid);
  system(sprintf('Rscript %s', script));
  out = load(fullfile(folder, 'out.txt'));
  rmdir(folder, 's');
end
