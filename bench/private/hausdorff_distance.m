function distance = hausdorff_distance(a, b)
  % The Hausdorff distance between two sets of break dates: the farthest any date of one lies
  % from the nearest date of the other.
  gaps = abs(a(:) - b(:)');
  distance = max(max(min(gaps, [], 2)), max(min(gaps, [], 1)));
end
