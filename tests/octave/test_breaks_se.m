function test_breaks_se()
  % Every 'SE' choice against R's sandwich and plm on the same model (fixture below), and
  % against an independent computation on the explicit design (regime blocks and unit dummies
  % written out, the stacked rows weighted by kron(W, eye(T))); 'W', 'fgls' against its
  % weights computed from the explicit per-period fit and against the same diagonal W given by
  % hand; the refusals of the options.
  r_fixture();
  explicit_design();
  fgls();
  refusals();
  single_series_hac();
end

% The panel of tests/reference/se_fixture.R: breaks at periods 6 and 11; pooled with X = [1, x],
% and with unit effects X = [x, z]; without weights and with the diagonal weights w.
function [y, X, yEffects, XEffects, w] = fixture_panel()
  M = 8;
  T = 16;
  [t, i] = ndgrid(1:T, 1:M);
  t = t(:);
  i = i(:);
  x = sin(1.7 * i + 0.9 * t) + 0.5 * cos(2.3 * i .* t);
  z = cos(1.1 * i + 2.2 * t) + 0.3 * sin(0.7 * i .* t);
  e = 0.3 * sin(3.1 * i .^ 2 + 1.3 * t .^ 2 + 0.7) .* (1 + 0.1 * i);
  a = 2 * cos(2.9 * i);
  r = 1 + (t >= 6) + (t >= 11);
  b1 = [1; 2; 0.5];
  b2 = [1; 0; 2];
  y = b1(r) + b2(r) .* x + e;
  X = [ones(M * T, 1), x];
  XEffects = [x + a / 2, z];
  yEffects = a + b1(r) .* XEffects(:, 1) + b2(r) .* z + e;
  w = 0.5 + mod(3 * (1:M)', 5) / 4;
end

function r_fixture()
  % Rscript tests/reference/se_fixture.R (R 4.2.2, sandwich 3.0.2, plm 2.6.2): sandwich::vcovCL
  % type HC1 by unit, by period and by both (multi0 = FALSE); Driscoll-Kraay as plm::vcovSCC
  % type "sss" (sandwich::vcovPL, Bartlett, lag 2, times T/(T-1)*(N-1)/(N-P), where weighted);
  % classical vcov of lm (with unit dummies for the within model). The unweighted values equal
  % plm's vcovHC / vcovDC / vcovSCC (type "sss") and vcov on the pooling and within models.
  % Columns: unit, period, twoway, driscoll-kraay, classical.
  fixture.pooled.variances = [
    0.0019764639084350988, 0.00021368766987354005, -0.00040056773432490227, 0.00013204358153058449, 0.0025481321777484091 
    0.0054558443803758008, 0.002566894767060496, 0.0040647400668843989, 0.0025847625608908095, 0.0036359508572011683 
    0.00016342537022258363, 0.00042992282482256627, -0.002018758899649648, 0.00033629188299042075, 0.0025437259473872799 
    0.0084060516488650601, 0.00056092832312080966, 0.0053276634197108709, 0.0003162611724256924, 0.0034361738388932672 
    0.002079085052468945, 0.00032008460858095911, 0.00040132626042434455, 0.00019926913886383031, 0.0021296020389716809 
    0.0033837129008245262, 0.0010340747909527337, 0.00049905691653409439, 0.00039041707159728832, 0.0033231827917301693 
  ];
  fixture.pooled.neighbours = [
    0.00057162865737730799, 0.0004009631631539933, 0.00090978366419185272, 0.00018066858623715183, 0.00020938162766534507 
    0.00024746637463738991, 0, 0.00024746637463738991, 4.9288516381202094e-05, 0 
    7.0005578400244507e-05, 0.0002010521397790143, 0.00033171011840993299, -5.0650951578652963e-05, 0.00016214583174108208 
    0.00062917616934573487, 0, 0.00062917616934573487, 2.4000353899508576e-05, -0 
    -0.00033250877569133963, 0.00017312637612766456, -0.00010209741742042788, 6.0358574296263316e-05, -0.00023207158317582608 
  ];
  fixture.pooledW.variances = [
    0.0019920429310730167, 0.00037043113570177382, -0.00013304749714154371, 0.00021117543734300225, 0.0025263940470462254 
    0.0042525023808058808, 0.0030797432820946435, 0.0036150742565512835, 0.0029533723718731769, 0.0036879209945106565 
    0.00011875711567701648, 0.0015996325068848437, -0.0012786614784206466, 0.0010074033890469624, 0.0025281188907601672 
    0.0098031961521742525, 0.0009663541325261784, 0.0068847880409099848, 0.00034359420988647633, 0.0035250446084267974 
    0.0020142154937927061, 0.0021332426149541801, 0.0018018170315123724, 0.0013906991571171132, 0.0021183116349324611 
    0.0063947571972491277, 0.0011268081171463896, 0.0028682645910269996, 0.000531511575266775, 0.0032399587217332927 
  ];
  fixture.pooledW.neighbours = [
    -4.5757081848746533e-05, 0.00063674363934242975, 0.00031496668180923626, 0.00050287637723948995, 0.00012170224536767592 
    0.00012705280406467869, 0, 0.00012705280406467869, 0.00015519756259261424, 0 
    -0.00019821886449935495, 0.00056227360746025632, -2.4879788942401538e-06, 0.0001941930427990374, 0.00014225836726359888 
    0.0023777162848148074, 0, 0.0023777162848148074, -2.7601167645650646e-05, -0 
    -0.0013247833719802669, 0.00082957450852607902, -0.00074500759521271126, 0.00045337818736196855, -0.00023001922116017541 
  ];
  fixture.within.variances = [
    0.0030502362633793223, 0.0025034458163660338, 0.0030460993339013892, 0.0027380510309306457, 0.0028138336063945309 
    0.0064562976905359459, 0.00059037525110988058, 0.0032157957450863945, 0.00014163801431760215, 0.0045970493648759192 
    0.0057282316225403737, 0.0030110802972456627, 0.0056814699848819093, 0.0034174425639123917, 0.0029757598486894118 
    0.0025020849895752927, 0.00028754178771105599, -0.0016226594753021269, 0.00023469110177241393, 0.004281746472460676 
    0.002788226343014363, 0.0019867540085239236, 0.0022423249744960624, 0.0017270829263416941, 0.0027597329285758377 
    0.0055511692226424686, 0.00017967903544042227, 0.0028022262682827013, 5.5246407958956363e-05, 0.0036373578135003651 
  ];
  fixture.within.neighbours = [
    -0.0019927164150359412, -0.00034799497302934873, -0.0018875746648397095, -0.00023322982940990553, 0.00016617157105523804 
    -0.0002744879349956051, 5.5602953133109656e-05, -0.00022004599715402012, 4.2729677312605284e-05, 2.1815181423507118e-05 
    -4.7081254777063208e-05, -0.0006124104943374028, -0.00051034073127008905, -0.00069988197809644364, -0.00026204664528314982 
    -0.0017576828876626157, 0.0002201854960275094, -0.001546586036794506, 0.00041887204799423503, -1.8617421413801436e-05 
    -0.001959094188629865, -0.00012930528695555504, -0.0018059055187524835, -0.00012714230606845209, -0.00020670951537586955 
  ];
  fixture.withinW.variances = [
    0.0022477233621780719, 0.0023537412101158539, 0.002198081769896101, 0.0026360226531421697, 0.0028161336937901314 
    0.0071206282836644699, 0.00098357356875117133, 0.0044636886443238767, 0.00055128810403383952, 0.0044433888164809943 
    0.0063184151825948368, 0.0030493712825658968, 0.0061205880866881616, 0.0034065395710543042, 0.0029461623220901493 
    0.0034500602141803415, 0.0023085880969762641, 0.0005922449212411963, 0.0014546340609381861, 0.0041694540537237212 
    0.0046924973379979598, 0.0021315862970437299, 0.0038825602996738649, 0.0016936442636057984, 0.0026787307361519296 
    0.0062451739856217688, 0.00024500788856329244, 0.0035539528851358596, 8.2884780762982669e-05, 0.0034392082302072513 
  ];
  fixture.withinW.neighbours = [
    -0.0026086405105655726, -0.00051178542110684683, -0.0025647674634057412, -0.00088160634057104202, 0.00015125428555871724 
    -0.0012369166143378406, 0.00031146812738058098, -0.00092243005753734947, 9.039654466191322e-05, -6.5360473007038876e-06 
    0.00075786146038654223, -0.0015773460124399548, -0.00038780892233531171, -0.0017333937221446832, -0.00025782770997744047 
    -0.0031570532989561367, 0.00034063408999591115, -0.0028031172857774459, 0.00095632794828501419, -1.7824322274805316e-05 
    -0.0039648977056132998, 5.228955668426749e-05, -0.0034259910867287524, -0.00011997460109877677, -0.00021638041456667839 
  ];
  [y, X, yEffects, XEffects, w] = fixture_panel();
  T = 16;
  types = {'unit', 'period', 'twoway', 'driscoll-kraay', 'classical'};
  cases = {
    % fixture             y         X         options
    fixture.pooled,       y,        X,        {}
    fixture.pooledW,      y,        X,        {'W', diag(w)}
    fixture.within,       yEffects, XEffects, {'UnitEffects', true}
    fixture.withinW,      yEffects, XEffects, {'UnitEffects', true, 'W', diag(w)}
  };
  for c = 1:size(cases, 1)
    [expected, yc, Xc, options] = cases{c, :};
    for s = 1:numel(types)
      fit = panelbrk_breaks(yc, Xc, T, options{:}, 'SE', types{s});
      what = sprintf('case %d, %s', c, types{s});
      assert(isequal(fit.breaks, [6, 11]), '%s: breaks %s', what, mat2str(fit.breaks));
      assert(strcmp(fit.seType, types{s}), '%s: seType %s', what, fit.seType);
      V = fit.covariance;
      check_close(diag(V), expected.variances(:, s), what, 'variances');
      check_close(diag(V, 1), expected.neighbours(:, s), what, 'neighbouring covariances');
      variances = expected.variances(:, s);
      seExpected = sqrt(variances);
      seExpected(variances < 0) = NaN;
      seGot = reshape(vertcat(fit.regimes.se)', [], 1);
      assert(isequal(isnan(seGot), isnan(seExpected)) && ...
             all(abs(seGot(~isnan(seGot)) - seExpected(~isnan(seGot))) <= ...
                 1e-8 * seExpected(~isnan(seGot))), '%s: standard errors', what);
    end
  end
end

% Entrywise to 1e-8 of the largest entry (neighbouring covariances across regimes are zero).
function check_close(got, expected, what, which)
  tolerance = 1e-8 * max(abs(expected));
  assert(all(abs(got - expected) <= tolerance), '%s: %s off by %.3g of the largest', what, ...
         which, max(abs(got - expected)) / max(abs(expected)));
end

% Each choice from the explicit design: regime blocks and unit dummies, the stacked rows weighted
% by Omega = kron(W, eye(T)), the score of row n its design row times (Omega*e)(n). With a
% dense W the split of a period's score among its units is a convention (the toolbox's is
% (W*Z_t)(i,:)'*e_it), so there only the choices built on whole periods are compared.
function explicit_design()
  steps = [0.8, -0.8; -0.8, 0.8];
  all = {'unit', 'period', 'twoway', 'driscoll-kraay', 'classical'};
  cases = {
    % label                     M   T   options of breaks_panel                        unit effects  choices
    'identity',                 12, 14, {'Seed', 11},                                   false,  all
    'diagonal W, unit effects', 12, 14, {'Weights', 'diagonal', 'Seed', 12, 'UnitEffects', true}, true, all
    'dense W',                  12, 14, {'Weights', 'dense', 'Seed', 13},               false,  {'period', 'driscoll-kraay', 'classical'}
    'dense W, unit effects',    12, 14, {'Weights', 'dense', 'Seed', 14, 'UnitEffects', true}, true, {'period', 'driscoll-kraay', 'classical'}
  };
  for c = 1:size(cases, 1)
    [label, M, T, panelOptions, unitEffects, choices] = cases{c, :};
    [y, X, W] = breaks_panel(M, T, [5, 10], steps, panelOptions{:});
    if isempty(W)
      W = eye(M);
    end
    for s = 1:numel(choices)
      fit = panelbrk_breaks(y, X, T, 'W', W, 'UnitEffects', unitEffects, 'SE', choices{s});
      assert(isequal(fit.breaks, [5, 10]), '%s: breaks %s', label, mat2str(fit.breaks));
      V = explicit_covariance(y, X, W, M, T, fit.breaks, unitEffects, choices{s}, fit.seLags);
      assert(max(abs(fit.covariance(:) - V(:))) <= 1e-9 * max(abs(V(:))), '%s, %s: covariance', ...
             label, choices{s});
    end
  end
end

function V = explicit_covariance(y, X, W, M, T, breaks, unitEffects, choice, lags)
  K = size(X, 2);
  R = numel(breaks) + 1;
  N = M * T;
  P = K * R;
  unit = kron((1:M)', ones(T, 1));
  period = repmat((1:T)', M, 1);
  regime = 1 + (period >= breaks(1)) + (period >= breaks(2));
  design = zeros(N, P);
  for n = 1:N
    design(n, (regime(n) - 1) * K + (1:K)) = X(n, :);
  end
  if unitEffects
    design = [design, double(unit == 1:M)];
  end
  Omega = kron(W, eye(T));
  H = design' * Omega * design;
  e = y - design * (H \ (design' * Omega * y));
  if strcmp(choice, 'classical')
    V = (e' * Omega * e) / (N - size(design, 2)) * inv(H);
  else
    scores = design .* (Omega * e);
    byUnit = cluster_sums(scores, unit);
    byPeriod = cluster_sums(scores, period);
    switch choice
      case 'unit'
        meat = M / (M - 1) * (byUnit' * byUnit);
      case 'period'
        meat = T / (T - 1) * (byPeriod' * byPeriod);
      case 'twoway'
        meat = M / (M - 1) * (byUnit' * byUnit) + T / (T - 1) * (byPeriod' * byPeriod) - ...
               N / (N - 1) * (scores' * scores);
      case 'driscoll-kraay'
        assert(lags == floor(T ^ (1 / 4)), 'the lag rule floor(T^(1/4)) gives %d', floor(T ^ (1 / 4)));
        meat = zeros(size(H));
        for t = 1:T
          for u = 1:T
            if abs(t - u) <= lags
              meat = meat + (1 - abs(t - u) / (lags + 1)) * byPeriod(t, :)' * byPeriod(u, :);
            end
          end
        end
        meat = T / (T - 1) * meat;
    end
    V = (N - 1) / (N - P) * (H \ meat / H);
  end
  V = V(1:P, 1:P);
end

function sums = cluster_sums(scores, cluster)
  sums = zeros(max(cluster), size(scores, 2));
  for g = 1:max(cluster)
    sums(g, :) = sum(scores(cluster == g, :), 1);
  end
end

% 'W', 'fgls': the weights are 1/s_i^2 with s_i^2 = M/dof * sum_t e_it^2 from the fit with every
% period's own coefficients (and the unit effects), written out here as one least-squares
% problem; the fit is the fit with that diagonal W given by hand.
function fgls()
  steps = [0.8, -0.8; -0.8, 0.8];
  for unitEffects = [false, true]
    [y, X] = breaks_panel(15, 12, [4, 9], steps, 'Seed', 21, 'UnitEffects', unitEffects);
    M = 15;
    T = 12;
    K = size(X, 2);
    sigma = 0.5 + 1.5 * rand(M, 1);             % units of unequal variance
    y = y + kron(sigma, ones(T, 1)) .* randn(M * T, 1);
    fit = panelbrk_breaks(y, X, T, 'W', 'fgls', 'UnitEffects', unitEffects);
    period = repmat((1:T)', M, 1);
    design = zeros(M * T, K * T);
    for n = 1:M * T
      design(n, (period(n) - 1) * K + (1:K)) = X(n, :);
    end
    if unitEffects
      design = [design, kron(eye(M), ones(T, 1))];
    end
    e = y - design * (design \ y);
    dof = M * T - rank(design);
    expected = 1 ./ (M / dof * sum(reshape(e, T, M) .^ 2, 1)');
    assert(max(abs(fit.fglsWeights ./ expected - 1)) < 1e-10, 'unit effects %d: fgls weights', unitEffects);
    byHand = panelbrk_breaks(y, X, T, 'W', diag(fit.fglsWeights), 'UnitEffects', unitEffects);
    assert(isequal(byHand.breaks, fit.breaks) && isequal(byHand.ssr, fit.ssr) && ...
           isequal(vertcat(byHand.regimes.coef), vertcat(fit.regimes.coef)) && ...
           isequal(byHand.covariance, fit.covariance), ...
           'unit effects %d: fgls differs from its W given by hand', unitEffects);
    % The variances are invariant to a level shift of y, which the intercept or the unit
    % effects absorb, and scale with y.
    shifted = panelbrk_breaks(1e4 + 10 * y, X, T, 'W', 'fgls', 'UnitEffects', unitEffects);
    assert(max(abs(100 * shifted.fglsWeights ./ fit.fglsWeights - 1)) < 1e-8, ...
           'unit effects %d: fgls weights move with a level shift of y', unitEffects);
  end
end

function refusals()
  M = 6;
  T = 8;
  [y, X] = breaks_panel(M, T, 4, [1, 1]);
  ownRegressor = [X, kron((1:M)' == 3, ones(T, 1)) .* randn(M * T, 1)];   % only unit 3 has it
  cases = {
    % y   X             options                                           identifier                 message fragment
    y,    X,            {T, 'SE', 'hc3'},                                 'panelbrk:invalidOption',  '''SE'' must be one of: unit, period, twoway, driscoll-kraay, hac, classical'
    y,    X,            {T, 'SE', 'driscoll-kraay', 'SELags', T},         'panelbrk:tooFewPeriods',  'with 8 lags needs at least 9 periods'
    y,    X,            {T, 'SE', 'driscoll-kraay', 'SELags', -1},        'panelbrk:invalidOption',  '''SELags'' must be a whole number'
    y,    X,            {T, 'SE', 'period', 'SELags', 2},                 'panelbrk:invalidOption',  'with ''SE'', ''period'' leave it out'
    y,    X,            {T, 'W', 'gls'},                                  'panelbrk:invalidOption',  'given: the text ''gls'''
    y,    ownRegressor, {T, 'W', 'fgls'},                                 'panelbrk:unitVariance',   'Unit 3 has residual variance'
    y(1:2 * T), X(1:2 * T, :), {T, 'W', 'fgls'},                          'panelbrk:unitVariance',   'with 2 units for 2 regressors that fit is exact'
    y * 1e-150, X,      {T, 'W', 'fgls'},                                 'panelbrk:underflow',      'the weights 1/s^2 of ''W'', ''fgls'' overflow'
  };
  for c = 1:size(cases, 1)
    [yc, Xc, options, identifier, fragment] = cases{c, :};
    failed = false;
    try
      panelbrk_breaks(yc, Xc, options{:});
    catch err
      failed = true;
      assert(strcmp(err.identifier, identifier), 'refusal %d: identifier %s, expected %s (%s)', ...
             c, err.identifier, identifier, err.message);
      assert(~isempty(strfind(err.message, fragment)), 'refusal %d: message "%s" lacks "%s"', ...
             c, err.message, fragment);
    end
    assert(failed, 'refusal %d (%s) was accepted', c, identifier);
  end
  % The default lag rule never needs more periods than the panel has: T = 2 takes 1 lag.
  fit = panelbrk_breaks(y(1:2 * M), X(1:2 * M, :), 2, 'SE', 'driscoll-kraay');
  assert(fit.seLags == 1, 'two periods: %d lags', fit.seLags);
end

% A single series by default gets HAC standard errors (too few units to cluster), never zeros,
% and regimes of 15% of its periods in the estimator and the test alike.
% Nile with its break at 1899 (period 29) against R 4.2, sandwich 3.0:
%   Z <- cbind(1:100 <= 28, 1:100 > 28); f <- lm(Nile ~ 0 + Z)
%   bwAndrews(f, kernel = "Quadratic Spectral", approx = "AR(1)", prewhite = 0)   # 2.53730423168238
%   sqrt(diag(kernHAC(f, kernel = "Quadratic Spectral", bw = bwAndrews, prewhite = FALSE,
%                     adjust = TRUE)))                    # 26.1975194323867 17.0869925866085
function single_series_hac()
  nile = [...
          1120 1160 963 1210 1160 1160 813 1230 1370 1140 995 935 1110 994 1020 960 1180 799 958 1140 ...
          1100 1210 1150 1250 1260 1220 1030 1100 774 840 874 694 940 833 701 916 692 1020 1050 969 ...
          831 726 456 824 702 1120 1100 832 764 821 768 845 864 862 698 845 744 796 1040 759 ...
          781 865 845 944 984 897 822 1010 771 676 649 846 812 742 801 1040 860 874 848 890 ...
          744 749 838 1050 918 986 797 923 975 815 1020 906 901 1170 912 746 919 718 714 740 ...
         ]';
  fit = panelbrk_breaks(nile, ones(100, 1), 100, 'Dates', 29);
  assert(strcmp(fit.seType, 'hac'), 'single series: SE %s, expected hac', fit.seType);
  check_close([fit.regimes.se], [26.1975194323867, 17.0869925866085], 'single series', 'HAC se');
  text = evalc('panelbrk_summary(fit)');
  assert(~isempty(strfind(text, 'HAC: quadratic spectral kernel')), 'single series: the summary does not name HAC:\n%s', text);
  given = panelbrk_breaks(nile, ones(100, 1), 100, 'Dates', 29, 'SE', 'hac');
  assert(isequal([given.regimes.se], [fit.regimes.se]), 'single series: ''SE'', ''hac'' is not the default');
  % panelbrk_test's 'SE', 'driscoll-kraay' on a single series: the HAC Wald statistic, sandwich's
  % (the Wald of the regimes' difference with that kernHAC covariance: 62.8158743068168), with
  % the asymptotic critical values; 'Constant' refused (it tests every coefficient).
  known = panelbrk_test(nile, ones(100, 1), 100, 'SE', 'driscoll-kraay', 'Test', 'known', 'Dates', 29);
  assert(abs(known.statistic - 62.8158743068168) <= 1e-9 * 62.8158743068168, ...
         'single series: HAC Wald %.15g, expected 62.8158743068168', known.statistic);
  assert(~isempty(strfind(known.method, 'HAC Wald')), 'single series: method %s', known.method);
  sup = panelbrk_test(nile, ones(100, 1), 100, 'SE', 'driscoll-kraay');
  assert(isequal(sup.dates, 29) && sup.pValue <= 0.01, 'single series: HAC sup test at %s, p %g', ...
         mat2str(sup.dates), sup.pValue);
  try
    panelbrk_test(nile, [ones(100, 1), (1:100)'], 100, 'SE', 'driscoll-kraay', 'Constant', 2);
    error('single series: driscoll-kraay with Constant was accepted');
  catch err
    assert(strcmp(err.identifier, 'panelbrk:invalidOption'), 'single series: %s', err.message);
  end
  % One trimming rule below 5 units, the estimator's and the test's: 15% of T.
  chosen = panelbrk_breaks(nile, ones(100, 1), 100);
  tested = panelbrk_test(nile, ones(100, 1), 100);
  assert(chosen.minRegimeLength == 15 && tested.minRegimeLength == 15, ...
         'single series: regimes of %d (estimator) and %d (test) periods, expected 15 and 15', ...
         chosen.minRegimeLength, tested.minRegimeLength);
end
