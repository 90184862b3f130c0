function k = collinear_column(X)
  % The first column of X that is a linear combination of the columns before it, by the segment
  % engine's test: its squared distance from their span is at most 1e-12 of its own squared
  % norm (a test no scale of a column changes); 0 when there is none. Columns whose squares
  % could leave the range of doubles are first divided by powers of two (exact).
  K = size(X, 2);
  [~, exponent] = log2(max(max(X, [], 1), -min(X, [], 1)));
  exponent(abs(exponent) < 400 | ~isfinite(exponent)) = 0;
  if any(exponent ~= 0)
    X = X ./ pow2(exponent);
  end
  G = full(X' * X);
  G = (G + G') / 2;
  k = find(~(diag(G) > 0), 1);
  if ~isempty(k)
    return;
  end
  scale = 1 ./ sqrt(diag(G));
  C = G .* (scale * scale');   % unit diagonal
  L = zeros(K);
  for j = 1:K
    pivot = C(j, j) - L(j, 1:j - 1) * L(j, 1:j - 1)';
    if ~(pivot > 1e-12)
      k = j;
      return;
    end
    L(j, j) = sqrt(pivot);
    L(j + 1:K, j) = (C(j + 1:K, j) - L(j + 1:K, 1:j - 1) * L(j, 1:j - 1)') / L(j, j);
  end
  k = 0;
end
