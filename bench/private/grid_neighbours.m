function Ws = grid_neighbours(M, k)
  % Units on a near-square grid, each with its k nearest grid neighbours (nearest first, ties
  % in a fixed order), weights 1/k: the sparse neighbour matrix of the spatial timings.
  side = ceil(sqrt(M));
  [dr, dc] = meshgrid(-3:3, -3:3);
  offsets = [dr(:), dc(:)];
  offsets = offsets(any(offsets ~= 0, 2), :);
  [~, order] = sortrows([sum(offsets .^ 2, 2), offsets]);
  offsets = offsets(order, :);
  unit = (1:M)';
  row = mod(unit - 1, side);
  col = floor((unit - 1) / side);
  count = zeros(M, 1);
  I = zeros(M * k, 1);
  J = zeros(M * k, 1);
  filled = 0;
  for o = 1:size(offsets, 1)
    r = row + offsets(o, 1);
    c = col + offsets(o, 2);
    neighbour = r + side * c + 1;
    take = find(r >= 0 & r < side & c >= 0 & neighbour <= M & count < k);
    I(filled + (1:numel(take))) = take;
    J(filled + (1:numel(take))) = neighbour(take);
    filled = filled + numel(take);
    count(take) = count(take) + 1;
  end
  Ws = sparse(I(1:filled), J(1:filled), 1 / k, M, M);
end
