function test_warnings()
  % Each warning is raised with its identifier when the result cannot be trusted, never changes
  % a bit of the result (against the C++ API, which warns of nothing), is silenced by
  % warning('off', id) and becomes an error with warning('error', id).
  p = random_panel(6, 9, 2, 31);
  rowNormalised = p.W ./ repmat(sum(p.W, 2), 1, p.M);
  twoIntercepts = p;  % equal moments bit for bit: the solve meets an exact zero pivot
  twoIntercepts.X = ones(size(p.X));
  cases = {
  % what                      panel                                      identifier               in the message
    'converged',              p,                                         '',                      ''
    'sweep limit reached',    with(p, 'tol', 1e-14, 'maxSweeps', 3),     'panelbrk:notConverged', 'maxSweeps = 3'
    'negative tol',           with(p, 'tol', -1, 'maxSweeps', 3),        '',                      ''
    'row-normalised W',       with(p, 'W', rowNormalised),               'panelbrk:notSymmetric', '(W + W'')/2'
    'NaN in y',               with(p, 'y', put(p.y, 4, NaN)),            'panelbrk:nonFinite',    'y (input 1)'
    'Inf in X',               with(p, 'X', put(p.X, 60, Inf)),           'panelbrk:nonFinite',    'element (6, 2) is Inf'
    'the intercept twice',    twoIntercepts,                             'panelbrk:nonFinite',    'duplicated regressor'
    'NaN in Theta0, row 1',   with(p, 'Theta0', put(p.Theta0, 1, NaN)),  'panelbrk:nonFinite',    'Theta0 (input 5)'
    'W zero',                 with(p, 'W', zeros(p.M)),                  'panelbrk:nonFinite',    'W is zero'
    'W indefinite',           with(p, 'W', diag([-3, ones(1, p.M - 1)])), 'panelbrk:nonFinite',   'W is indefinite'
    'X times 1e-300',         with(p, 'X', p.X * 1e-300),                'panelbrk:nonFinite',    'underflow'
    'X times 1e160',          with(p, 'X', p.X * 1e160),                 'panelbrk:nonFinite',    'overflow'
  };
  ids = {'panelbrk:notConverged', 'panelbrk:notSymmetric', 'panelbrk:nonFinite'};
  restore = onCleanup(@() set_warnings(ids, 'on'));
  for i = 1:rows(cases)
    [what, q, identifier, part] = cases{i, :};
    expected = typecast(reshape(estimate_with_cpp_api(q), [], 1), 'uint64');
    args = panel_arguments(q);

    lastwarn('', '');
    theta = panelbrk(args{:});
    [message, raised] = lastwarn();
    assert(strcmp(raised, identifier), '%s: warned "%s", expected "%s"', what, raised, identifier);
    assert(isempty(part) || ~isempty(strfind(message, part)), '%s: "%s" lacks "%s"', what, ...
           message, part);
    assert(isequal(typecast(theta(:), 'uint64'), expected), '%s: bits differ', what);

    set_warnings(ids, 'off');
    lastwarn('', '');
    theta = panelbrk(args{:});
    [message, raised] = lastwarn();
    assert(isempty(raised), '%s: warned "%s" while turned off', what, raised);
    assert(isequal(typecast(theta(:), 'uint64'), expected), '%s: bits differ when silenced', what);
    set_warnings(ids, 'on');

    if ~isempty(identifier)
      warning('error', identifier);
      caught = '';
      try
        theta = panelbrk(args{:});
      catch err
        caught = err.identifier;
      end
      set_warnings(ids, 'on');
      assert(strcmp(caught, identifier), '%s: raised "%s" as an error', what, caught);
    end
  end
  printf('%d warning cases: identifiers, silencing and bits as expected\n', rows(cases));
end

function set_warnings(ids, state)
  for k = 1:numel(ids)
    warning(state, ids{k});
  end
end

function q = with(p, varargin)
  q = p;
  for i = 1:2:numel(varargin)
    q.(varargin{i}) = varargin{i + 1};
  end
end

function v = put(v, index, value)
  v(index) = value;
end
