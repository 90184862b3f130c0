function refuse_unbalanced_two_way_tests(panel, opts, caller)
  % The tests of the number of breaks take two-way effects on a balanced panel only. Their
  % bootstrap concentrates every draw again by the effects' linear projection: the time
  % effects' period weights (O(M*T) a draw), after which a balanced panel's unit means stay
  % zero. On an unbalanced panel the two effects are coupled (concentrate_time_effects): a
  % draw would need the unit effects' M x M normal equations solved again, which the bootstrap
  % does not do. Raised after the data checks (opts.UnitEffects and opts.TimeEffects logical).
  if opts.TimeEffects && opts.UnitEffects && ~all(panel.observed(:))
    error('panelbrk:unbalancedTwoWay', ['%s: the tests of the number of breaks take unit and ', ...
          'time effects together (''UnitEffects'' and ''TimeEffects'') on a balanced panel ', ...
          'only; %d of the %d (unit, period) pairs are missing. Test with one of the two ', ...
          'effects, or a balanced part of the panel (panelbrk_breaks fits the unbalanced ', ...
          'two-way model with the BIC or LWZ).'], caller, nnz(~panel.observed), numel(panel.observed));
  end
end
