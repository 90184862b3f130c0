function test_tables()
  % Models side by side on Produc (pooled, unit effects, two-way): every cell of the table is
  % the single fit's number, in every format; the LaTeX of the table and of a summary compiles
  % with booktabs, and a table too wide for the page fits once split by 'Regimes'.
  here = fileparts(mfilename('fullpath'));
  data = panelbrk_read(fullfile(here, '..', '..', 'examples', 'data', 'produc.csv'));
  N = numel(data.gsp);
  X = [ones(N, 1), log(data.pcap), log(data.pc), log(data.emp), data.unemp];
  y = log(data.gsp);
  names = {'const', 'log pcap', 'log pc', 'log emp', 'unemp'};
  panel = {'Units', data.state, 'Periods', data.year};
  fits = {panelbrk_breaks(y, X, panel{:}, 'Names', names), ...
          panelbrk_breaks(y, X(:, 2:end), panel{:}, 'Names', names(2:end), 'UnitEffects', true), ...
          panelbrk_breaks(y, X(:, 2:end), panel{:}, 'Names', names(2:end), 'UnitEffects', true, ...
                          'TimeEffects', true)};
  models = {'Pooled', 'Unit effects', 'Two-way'};

  % The Markdown cells, row by row, against each fit's own regimes.
  lines = strsplit(panelbrk_table(fits, 'Models', models, 'Format', 'markdown'), sprintf('\n'));
  rows = regexp(lines(strncmp(lines, '|', 1)), '\s*\|\s*', 'split');
  rows = cellfun(@(r) r(2:end - 1), rows, 'UniformOutput', false);
  first = 1;
  for j = 1:numel(fits)
    fit = fits{j};
    columns = first + (1:numel(fit.regimes));
    assert(isequal(rows{1}(columns), strcat(models{j}, ':', {' '}, ...
                   arrayfun(@(r) sprintf('%s-%s', r.firstLabel, r.lastLabel), fit.regimes, 'UniformOutput', false))), ...
           'model %d: heads', j);
    for k = 1:fit.K
      at = find(cellfun(@(r) strcmp(r{1}, fit.names{k}), rows));
      assert(isequal(rows{at}(columns), arrayfun(@(r) sprintf('%.4f', r.coef(k)), fit.regimes, 'UniformOutput', false)) && ...
             isequal(rows{at + 1}(columns), arrayfun(@(r) sprintf('(%.4f)', r.se(k)), fit.regimes, 'UniformOutput', false)), ...
             'model %d, %s: not the fit''s numbers', j, fit.names{k});
    end
    breaks = cellfun(@(r) strcmp(r{1}, 'Breaks'), rows);
    assert(strcmp(rows{breaks}{columns(1)}, strjoin(fit.breakLabels, ', ')), 'model %d: breaks', j);
    first = columns(end);
  end
  constantRow = rows{cellfun(@(r) strcmp(r{1}, 'const'), rows)};
  assert(all(cellfun(@isempty, constantRow(4:end))), 'the models without an intercept leave its cells empty');

  % The same numbers in text and LaTeX.
  text = panelbrk_table(fits, 'Models', models);
  latex = panelbrk_table(fits, 'Models', models, 'Format', 'latex', 'Stars', true);
  for j = 1:numel(fits)
    for r = fits{j}.regimes
      value = sprintf('%.4f', r.coef(end));
      assert(~isempty(strfind(text, value)) && ~isempty(strfind(latex, strrep(value, '-', '$-$'))), ...
             'model %d: %s missing', j, value);
    end
  end
  assert(~isempty(strfind(latex, '\multicolumn{3}{c}{Unit effects}')) && ...
         ~isempty(strfind(latex, '\cmidrule(lr){2-3}')), 'model groups in LaTeX');

  pdflatex = pdflatex_command();
  if isempty(pdflatex)
    fprintf('test_tables: no pdflatex on this machine, the LaTeX is not compiled\n');
    return
  end
  % Compiles: the side-by-side table and a summary; 6 regimes overflow the article's text width
  % in one block and fit in two.
  six = panelbrk_breaks(y, X, panel{:}, 'Names', names, 'NumBreaks', 5);
  wide = panelbrk_summary(six, 'Format', 'latex');
  split = [panelbrk_summary(six, 'Format', 'latex', 'Regimes', 1:3, 'Label', 'tab:first'), ...
           panelbrk_summary(six, 'Format', 'latex', 'Regimes', 4:6, 'Label', 'tab:second')];
  pair = panelbrk_table(fits(1:2), 'Models', models(1:2), 'Format', 'latex', 'Stars', true, 'Label', 'tab:pair');
  [ok, log] = compile_latex(pdflatex, [pair, panelbrk_summary(fits{1}, 'Format', 'latex', 'Label', 'tab:one')]);
  assert(ok && isempty(strfind(log, 'Overfull')), 'the tables do not compile cleanly:\n%s', log);
  [ok, log] = compile_latex(pdflatex, wide);
  assert(ok && ~isempty(strfind(log, 'Overfull \hbox')), 'six regimes in one block should overflow');
  [ok, log] = compile_latex(pdflatex, split);
  assert(ok && isempty(strfind(log, 'Overfull')), 'two blocks of three regimes overflow:\n%s', log);
end

function command = pdflatex_command()
  [status, ~] = system('command -v pdflatex');
  command = '';
  if status == 0
    command = 'pdflatex';
  end
end

function [ok, log] = compile_latex(pdflatex, body)
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() rmdir(folder, 's'));
  handle = fopen(fullfile(folder, 'tables.tex'), 'w');
  fprintf(handle, '%s\n', '\documentclass{article}', '\usepackage{booktabs}', '\begin{document}', ...
          body, '\end{document}');
  fclose(handle);
  [status, ~] = system(sprintf('cd "%s" && %s -interaction=nonstopmode -halt-on-error tables.tex', ...
                               folder, pdflatex));
  log = fileread(fullfile(folder, 'tables.log'));
  ok = status == 0;
end
