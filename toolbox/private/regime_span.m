function label = regime_span(regime, labels)
  % A regime's name from its first and last periods' labels: '1970-1980', or '1986' alone.
  label = labels{regime.first};
  if regime.last > regime.first
    label = [label, '-', labels{regime.last}];
  end
end
