function print_regimes(best, T, names, periodLabel)
  % Prints the breaks found and the coefficients of each regime: the penalised estimate (the
  % path at the regime's first period) and the least-squares refit on the regime's periods.
  % periodLabel maps a period 1..T to the number printed for it.
  starts = [1, best.breaks];
  fprintf('Breaks found at periods: %s   (lambda = %.3g, chosen by BIC)\n\n', ...
          mat2str(periodLabel(best.breaks)), best.lambda);
  K = numel(names);
  fprintf('%-14s %-10s', 'regime', 'estimate');
  fprintf(' %12s', names{:});
  fprintf('\n');
  for r = 1:numel(starts)
    last = T;
    if r < numel(starts)
      last = starts(r + 1) - 1;
    end
    regime = sprintf('%d-%d', periodLabel(starts(r)), periodLabel(last));
    fprintf('%-14s %-10s', regime, 'penalised');
    fprintf(' %12.4f', best.B(starts(r), 1:K));
    fprintf('\n%-14s %-10s', '', 'refitted');
    fprintf(' %12.4f', best.refitted(r, 1:K));
    fprintf('\n');
  end
end
