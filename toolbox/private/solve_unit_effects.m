function a = solve_unit_effects(B, c)
  % inv(B)*c for B from unit_effect_weights (zero for a unit that weighs nothing).
  if isfield(B, 'diagonal')
    a = c ./ B.diagonal;
    a(B.diagonal == 0, :) = 0;
  elseif isfield(B, 'factor')
    a = B.factor \ (B.factor' \ c);
  else
    a = B.inverse * c;
  end
end
