function s = markdown_escape(s)
  % Text for a Markdown table cell: pipes, emphasis marks and backslashes escaped.
  s = regexprep(s, '([|*_\\])', '\\$1');
end
