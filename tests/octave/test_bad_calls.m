function test_bad_calls()
  % Each call of bad_calls breaks exactly one rule and must raise that rule's identifier, with
  % a message that names the argument, leaving every input unchanged.
  check_bad_calls(@panelbrk, bad_calls());
end
