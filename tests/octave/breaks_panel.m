function [y, X, W] = breaks_panel(M, T, breaks, steps, varargin)
  % A simulated panel stacked unit by unit, y_it = a_i + x_it' * beta_t + e_it, whose
  % coefficients start at (1, 1) and change by steps(b, :) at period breaks(b).
  % Options: 'UnitEffects' (false: x_it = (1, z_it) and a_i = 0; true: a_i ~ N(0, 4) and
  % x_it = (z1_it + a_i/2, z2_it)), 'Noise' (0.5, the standard deviation of e_it), 'Weights'
  % ('identity', 'dense': e_t ~ N(0, inv(W)) with W a dense SPD matrix returned beside the data,
  % or 'diagonal'), 'Seed' (1).
  opts = struct('UnitEffects', false, 'Noise', 0.5, 'Weights', 'identity', 'Seed', 1);
  for n = 1:2:numel(varargin)
    opts.(varargin{n}) = varargin{n + 1};
  end
  if exist('OCTAVE_VERSION', 'builtin')
    randn('state', opts.Seed);
    rand('state', opts.Seed);
  else
    rng(opts.Seed);
  end
  N = M * T;
  beta = repmat([1, 1], T, 1);
  for b = 1:numel(breaks)
    beta(breaks(b):end, :) = beta(breaks(b):end, :) + steps(b, :);
  end
  period = repmat((1:T)', M, 1);
  effect = zeros(N, 1);
  if opts.UnitEffects
    effect = kron(2 * randn(M, 1), ones(T, 1));
    X = [randn(N, 1) + effect / 2, randn(N, 1)];
  else
    X = [ones(N, 1), randn(N, 1)];
  end
  e = opts.Noise * randn(T, M);
  switch opts.Weights
    case 'identity'
      W = [];
    case 'diagonal'
      W = diag(0.5 + rand(M, 1));
      e = e ./ sqrt(diag(W))';
    case 'dense'
      A = randn(M, M) / sqrt(M);
      W = A * A' + eye(M);
      e = e / chol(W)';
  end
  e = reshape(e, T * M, 1);
  y = effect + sum(X .* beta(period, :), 2) + e;
end
