function test_segments_bad_calls()
  % Each call breaks exactly one rule and must raise that rule's identifier, with a message
  % naming the argument or option, leaving every input unchanged.
  check_bad_calls(@panelbrk_segments, segments_bad_calls());

  % A panel whose table of segment SSRs does not fit in the memory the process may still take
  % (20000 periods in regimes of one period: 2e8 segments) is refused before anything is made,
  % here under a budget of 64 MiB.
  setenv('PANELBRK_MEMORY_BUDGET', '64M');
  raised = '';
  try
    panelbrk_segments(randn(20000, 1), ones(20000, 1), [], 20000, 1, 1);
  catch err
    raised = err.identifier;
  end
  unsetenv('PANELBRK_MEMORY_BUDGET');
  assert(strcmp(raised, 'panelbrk:outOfMemory'), 'raised "%s"', raised);
end
