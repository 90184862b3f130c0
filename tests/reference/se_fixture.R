# Standard errors of the regime coefficients on the small panel of tests/octave/test_breaks_se.m,
# computed once with R's sandwich and plm; the test holds the printed values as fixtures.
# Run: Rscript tests/reference/se_fixture.R   (R 4.2, sandwich 3.0.2, plm 2.6.2)
# The model: breaks at periods 6 and 11 (three regimes), every regressor interacted with the
# regime dummies; pooled with X = [1, x], and with unit effects (a within model) with X = [x, z];
# each without weights and with the diagonal weights w (lm's weights; plm takes no weights).
# Every sandwich carries the small-sample factor G/(G-1) * (N-1)/(N-P) for G clusters
# (sandwich's type "HC1", plm's type "sss"); Driscoll-Kraay uses plm's default lag
# floor(T^(1/4)) = 2 and Bartlett weights 1 - j/(lag+1).
suppressPackageStartupMessages({ library(sandwich); library(plm) })

M <- 8; T <- 16; N <- M * T
grid <- expand.grid(t = 1:T, i = 1:M)      # stacked unit by unit
t <- grid$t; i <- grid$i
x <- sin(1.7 * i + 0.9 * t) + 0.5 * cos(2.3 * i * t)
z <- cos(1.1 * i + 2.2 * t) + 0.3 * sin(0.7 * i * t)
e <- 0.3 * sin(3.1 * i^2 + 1.3 * t^2 + 0.7) * (1 + 0.1 * i)
a <- 2 * cos(2.9 * i)
r <- 1 + (t >= 6) + (t >= 11)
b1 <- c(1, 2, 0.5); b2 <- c(1, 0, 2)
y <- b1[r] + b2[r] * x + e
ye <- a + b1[r] * (x + a / 2) + b2[r] * z + e
w <- (0.5 + (3 * (1:M)) %% 5 / 4)[i]

# Regime-interacted design, regime by regime (the order of the toolbox's covariance).
regimes <- function(X) do.call(cbind, lapply(1:3, function(k) X * (r == k)))
demean <- function(A) A - apply(as.matrix(A), 2, function(v) ave(v, i))
Zp <- regimes(cbind(1, x))
Zw <- regimes(cbind(x + a / 2, z))
lag <- floor(T^(1 / 4))
cl <- function(G, P) G / (G - 1) * (N - 1) / (N - P)

covariances <- function(fit, P, classical) {
  list(
    unit = vcovCL(fit, cluster = i, type = "HC1"),
    period = vcovCL(fit, cluster = t, type = "HC1"),
    twoway = vcovCL(fit, cluster = data.frame(i, t), type = "HC1", multi0 = FALSE),
    dk = cl(T, P) * vcovPL(fit, cluster = i, order.by = t, lag = lag, kernel = "Bartlett",
                           adjust = FALSE),
    classical = classical)
}
pooled <- function(wt) {
  fit <- lm(y ~ Zp - 1, weights = wt)
  covariances(fit, 6, vcov(fit))
}
within <- function(wt) {
  fit <- lm(demean(ye) ~ demean(Zw) - 1, weights = wt)
  dummies <- lm(ye ~ Zw + factor(i) - 1, weights = wt)   # classical: N - M - P degrees of freedom
  covariances(fit, 6, vcov(dummies)[1:6, 1:6])
}
cases <- list(pooled = pooled(NULL), pooledW = pooled(w), within = within(NULL),
              withinW = within(w))

# The same four choices from plm on the unweighted models (lm's and plm's must agree).
pdat <- data.frame(unit = i, period = t, y = y, ye = ye, Zp, Zw)
names(pdat)[5:16] <- c(paste0("p", 1:6), paste0("w", 1:6))
plmCovariances <- function(fit) {
  list(unit = vcovHC(fit, cluster = "group", type = "sss"),
            period = vcovHC(fit, cluster = "time", type = "sss"),
            twoway = vcovDC(fit, type = "sss"),
            dk = vcovSCC(fit, type = "sss"),
            classical = vcov(fit))
}
fp <- plm(as.formula(paste("y ~ -1 +", paste0("p", 1:6, collapse = "+"))), pdat,
          index = c("unit", "period"), model = "pooling")
fw <- plm(as.formula(paste("ye ~", paste0("w", 1:6, collapse = "+"))), pdat,
          index = c("unit", "period"), model = "within")
agree <- function(A, B) max(mapply(function(a, b) max(abs(a - b)) / max(abs(b)), A, B))
stopifnot(agree(plmCovariances(fp), cases$pooled) < 1e-10,
          agree(plmCovariances(fw), cases$within) < 1e-10)

# Octave rows: per case the variances (the diagonal of each covariance) and the covariances
# of neighbouring coefficients (its first superdiagonal); columns unit, period, twoway,
# driscoll-kraay, classical. A two-way variance may be negative (its meat is a difference).
octave <- function(name, s) {
  cat(sprintf("  %s = [\n", name))
  for (k in 1:nrow(s)) cat("   ", paste(sprintf("%.17g", s[k, ]), collapse = ", "), "\n")
  cat("  ];\n")
}
for (name in names(cases)) {
  octave(sprintf("fixture.%s.variances", name), sapply(cases[[name]], diag))
  octave(sprintf("fixture.%s.neighbours", name),
         sapply(cases[[name]], function(v) v[cbind(1:5, 2:6)]))
}
