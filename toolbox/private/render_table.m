function lines = render_table(grid, format, caption, label)
  % The lines of a regime table (regime_table's grid) in format 'text', 'latex' or 'markdown'.
  % A model's rows below the coefficients (observations, ..., the break test) span its regime
  % columns. LaTeX: a table float with booktabs rules, the caption and label given (none when
  % empty), minus signs as $-$, the notes below the tabular. caption and label are ignored
  % by the other formats.
  switch format
    case 'text'
      lines = text_lines(grid);
    case 'latex'
      lines = latex_lines(grid, caption, label);
    case 'markdown'
      lines = markdown_lines(grid);
  end
end

function lines = text_lines(grid)
  labels = [grid.body(:, 1); grid.footer(:, 1)];
  nameWidth = max(cellfun(@numel, labels)) + 2;
  width = max([12, cellfun(@numel, grid.heads) + 2, cellfun(@numel, grid.body(:)') + 2]);
  spans = [grid.models.columns];
  % A model's columns widen together when one of its rows below the table needs more room.
  widths = zeros(1, numel(spans));
  for j = 1:numel(spans)
    longest = max(cellfun(@numel, [grid.footer(:, 1 + j); {grid.models(j).name}])) + 2;
    widths(j) = max(width, ceil(longest / spans(j)));
  end
  columnWidths = repelem(widths, spans);
  row = @(cells) strjoin(arrayfun(@(c) sprintf('%*s', columnWidths(c), cells{c}), 1:numel(cells), ...
                                  'UniformOutput', false), '');
  lines = {};
  if ~all(cellfun(@isempty, {grid.models.name}))
    line = blanks(nameWidth);
    for j = 1:numel(grid.models)
      line = [line, centre(grid.models(j).name, spans(j) * widths(j))];
    end
    lines{end + 1} = line;
  end
  lines{end + 1} = [blanks(nameWidth), row(grid.heads)];
  for b = 1:size(grid.body, 1)
    lines{end + 1} = [pad(grid.body{b, 1}, nameWidth), row(grid.body(b, 2:end))];
  end
  for f = 1:size(grid.footer, 1)
    line = pad(grid.footer{f, 1}, nameWidth);
    for j = 1:numel(grid.models)
      line = [line, sprintf('%*s', spans(j) * widths(j), grid.footer{f, 1 + j})];
    end
    lines{end + 1} = line;
  end
  lines = regexprep([lines, strcat({'  '}, grid.notes)], '\s+$', '');
end

function lines = latex_lines(grid, caption, label)
  C = numel(grid.heads);
  spans = [grid.models.columns];
  columnSpec = ['l', strjoin(arrayfun(@(n) repmat('r', 1, n), spans, 'UniformOutput', false), '')];
  % Narrower column gaps than LaTeX's 6pt: regime tables are wide.
  lines = {'\begin{table}[htbp]', '\centering', '\setlength{\tabcolsep}{4pt}'};
  if ~isempty(caption)
    lines{end + 1} = sprintf('\\caption{%s}', latex_escape(caption));
  end
  if ~isempty(label)
    lines{end + 1} = sprintf('\\label{%s}', label);
  end
  lines = [lines, {sprintf('\\begin{tabular}{%s}', columnSpec), '\toprule'}];
  if ~all(cellfun(@isempty, {grid.models.name}))
    groups = arrayfun(@(j) sprintf('\\multicolumn{%d}{c}{%s}', spans(j), latex_escape(grid.models(j).name)), ...
                      1:numel(spans), 'UniformOutput', false);
    lines{end + 1} = [' & ', strjoin(groups, ' & '), ' \\'];
    last = cumsum(spans) + 1;
    rules = arrayfun(@(j) sprintf('\\cmidrule(lr){%d-%d}', last(j) - spans(j) + 1, last(j)), ...
                     1:numel(spans), 'UniformOutput', false);
    lines{end + 1} = strjoin(rules, ' ');
  end
  heads = cellfun(@(h) strrep(latex_escape(h), '-', '--'), grid.heads, 'UniformOutput', false);
  lines = [lines, {[' & ', strjoin(heads, ' & '), ' \\'], '\midrule'}];
  for b = 1:size(grid.body, 1)
    cells = grid.body(b, :);
    for c = 1:numel(cells)
      if grid.numeric(b, c)
        cells{c} = latex_number(cells{c});
      else
        cells{c} = latex_escape(cells{c});
      end
    end
    lines{end + 1} = [strjoin(cells, ' & '), ' \\'];
  end
  lines{end + 1} = '\midrule';
  for f = 1:size(grid.footer, 1)
    values = arrayfun(@(j) sprintf('\\multicolumn{%d}{c}{%s}', spans(j), ...
                                   latex_number(regexprep(latex_escape(grid.footer{f, 1 + j}), ...
                                                          '(?<=[0-9])-(?=[0-9])', '--'))), ...
                      1:numel(spans), 'UniformOutput', false);
    lines{end + 1} = [latex_escape(grid.footer{f, 1}), ' & ', strjoin(values, ' & '), ' \\'];
  end
  lines = [lines, {'\bottomrule', '\end{tabular}'}];
  if ~isempty(grid.notes)
    notes = strrep(latex_escape(strjoin(grid.notes, ' ')), '<', '$<$');
    notes = regexprep(notes, '(\*+) p', '$^{$1}$ p');
    lines{end + 1} = sprintf('\\par\\smallskip\\parbox{\\linewidth}{\\footnotesize %s}', notes);
  end
  lines{end + 1} = '\end{table}';
  if C == 0
    lines = {};
  end
end

function lines = markdown_lines(grid)
  spans = [grid.models.columns];
  heads = grid.heads;
  if ~all(cellfun(@isempty, {grid.models.name}))
    owner = repelem(1:numel(spans), spans);
    heads = arrayfun(@(c) sprintf('%s: %s', grid.models(owner(c)).name, heads{c}), ...
                     1:numel(heads), 'UniformOutput', false);
  end
  escape = @(cells) cellfun(@markdown_escape, cells, 'UniformOutput', false);
  lines = {['| | ', strjoin(escape(heads), ' | '), ' |'], ['| --- |', repmat(' ---: |', 1, numel(heads))]};
  for b = 1:size(grid.body, 1)
    lines{end + 1} = ['| ', strjoin(escape(grid.body(b, :)), ' | '), ' |'];
  end
  first = [0, cumsum(spans(1:end - 1))] + 1;
  for f = 1:size(grid.footer, 1)
    cells = repmat({''}, 1, numel(heads));
    cells(first) = grid.footer(f, 2:end);
    lines{end + 1} = ['| ', markdown_escape(grid.footer{f, 1}), ' | ', strjoin(escape(cells), ' | '), ' |'];
  end
  if ~isempty(grid.notes)
    lines = [lines, {''}, {markdown_escape(strjoin(grid.notes, ' '))}];
  end
end

% A number cell in LaTeX: its minus as a math minus, < in math, its stars as a superscript that
% takes no width (so that the numbers of a column stay aligned).
function s = latex_number(s)
  s = regexprep(s, '(^|[\s(])-(?=[0-9.])', '$1$-$');
  s = strrep(s, '<', '$<$');
  s = regexprep(s, '(\*+)$', '\\rlap{$^{$1}$}');
end

function s = centre(s, width)
  left = floor((width - numel(s)) / 2);
  s = [blanks(left), s, blanks(width - numel(s) - left)];
end

function s = pad(s, width)
  s = ['  ', s, blanks(width - numel(s) - 2)];
end
