// The certified solver: Newton's method on the segment values to converge, exact row updates
// to find the breaks, and a certificate computed from the tables.
//
// In the increment form the smooth part of Q has gradient G_j = sum_{t>=j} (A_t beta_t - b_t),
// and a row's exact minimiser given the others solves a secular equation in one unknown with
// S_j = sum_{t>=j} A_t. One round is Newton steps on the coefficients of the segments between
// the current breaks, where Q is smooth and its Hessian is block-tridiagonal, then, unless the
// KKT conditions hold, a sweep of exact row updates, which sets rows to zero and brings new rows
// in. Every step lowers Q, so the rounds converge; the Newton steps make the convergence
// quadratic once the breaks are found.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "numerics/thread_budget.h"
#include "numerics/thread_pool.h"
#include "pathsolver/small_dense.h"
#include "pathsolver/solve_path.h"

namespace panelbrk {
namespace pathsolver {

namespace {

using Index = long long;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;  // M_PI is not standard C++

// Eigenvalues below this fraction of the largest count as zero.
constexpr double kSingularRatio = 1e-13;
// A period Gram that a shift of kIndefiniteRatio times K times its largest entry leaves without
// a Cholesky factor has a clearly negative eigenvalue: it is indefinite.
constexpr double kIndefiniteRatio = 1e-10;
constexpr int kNewtonStepsPerRound = 30;

// What does not depend on lambda: the tail sums, and the factors of the period Grams that the
// certificate needs.
struct Problem {
    int T = 0, K = 0;
    const double* A = nullptr;  // period Grams, block t at t*K*K
    const double* b = nullptr;  // period cross moments
    const double* q = nullptr;  // period y'Wy
    std::vector<double> S, c;   // tail sums of A and b
    std::vector<double> periodFactors;  // Cholesky factor of each A_t that is positive definite
    std::vector<char> periodInvertible;
    double gradientScale = 1.0;  // max_{j>=1} ||G_j|| at the pooled fit (see kkt)
    std::vector<double> pooledGradient;  // ||G_j|| at the pooled fit, j = 1..T-1 at j
    double strongConvexity = 0.0;  // lower bound on the Hessian's smallest eigenvalue, or 0
    // The restriction: rows 1..T-1 change only the free columns.
    std::vector<int> freeColumns, constantColumns;
    std::vector<double> freeS;  // S_j on the free columns, Kb x Kb block j at j*Kb*Kb
    bool restricted() const { return !constantColumns.empty(); }
    int Kb() const { return static_cast<int>(freeColumns.size()); }

    const double* Sj(Index j) const { return S.data() + j * K * K; }
    const double* At(Index t) const { return A + t * K * K; }
};

// Fills p.pooledGradient and returns its largest entry (defined after the row minimisers).
double measurePooledGradient(Problem& p);

// The norm of row j's part v of a gradient or of Theta that the penalty and the KKT conditions
// see: all of row 0, the free columns of the others.
double rowNorm(const Problem& p, Index j, const double* v) {
    if (j == 0 || !p.restricted()) return euclideanNorm(v, p.K);
    double squares = 0.0;
    for (int k : p.freeColumns) squares += v[k] * v[k];
    return std::sqrt(squares);
}

void buildProblem(const PathTables& tables, Problem& p,
                  const std::vector<int>& constantColumns = {}) {
    const Index T = tables.T, K = tables.K, KK = K * K;
    p.T = tables.T;
    p.K = tables.K;
    p.constantColumns = constantColumns;
    std::sort(p.constantColumns.begin(), p.constantColumns.end());
    p.freeColumns.clear();
    for (int k = 0; k < p.K; ++k)
        if (!std::binary_search(p.constantColumns.begin(), p.constantColumns.end(), k))
            p.freeColumns.push_back(k);
    p.A = tables.gram.data();
    p.b = tables.cross.data();
    p.q = tables.yWy.data();
    p.S.assign(static_cast<std::size_t>(T * KK), 0.0);
    p.c.assign(static_cast<std::size_t>(T * K), 0.0);
    for (Index t = T - 1; t >= 0; --t)
        for (Index e = 0; e < KK; ++e)
            p.S[t * KK + e] = p.A[t * KK + e] + (t + 1 < T ? p.S[(t + 1) * KK + e] : 0.0);
    for (Index t = T - 1; t >= 0; --t)
        for (Index k = 0; k < K; ++k)
            p.c[t * K + k] = p.b[t * K + k] + (t + 1 < T ? p.c[(t + 1) * K + k] : 0.0);

    p.periodFactors.assign(p.A, p.A + T * KK);
    p.periodInvertible.assign(static_cast<std::size_t>(T), 0);
    std::vector<double> work(static_cast<std::size_t>(KK));
    double smallest = kInf;
    for (Index t = 0; t < T; ++t) {
        const double* A = p.At(t);
        double* factor = p.periodFactors.data() + t * KK;
        if (choleskyFactor(factor, p.K)) {
            double trace = 0.0;
            for (Index k = 0; k < K; ++k) trace += A[k + K * k];
            const double bound = 1.0 / inverseTrace(factor, p.K, work.data());
            p.periodInvertible[t] = bound > kSingularRatio * trace;
            smallest = std::min(smallest, p.periodInvertible[t] ? bound : 0.0);
            continue;
        }
        // Singular or indefinite: indefinite when a shift of kIndefiniteRatio times the largest
        // entry does not make it positive definite.
        smallest = 0.0;
        double largest = 0.0;
        for (Index e = 0; e < KK; ++e) largest = std::max(largest, std::fabs(A[e]));
        if (largest == 0.0) continue;
        std::copy(A, A + KK, work.begin());
        for (Index k = 0; k < K; ++k) work[k + K * k] += kIndefiniteRatio * largest * double(K);
        if (!choleskyFactor(work.data(), p.K)) throw NotConvexError(static_cast<int>(t));
    }
    // ||L^-1|| = 2 cos(pi / (2T + 1)) for the cumulative-sum map L from increments to
    // coefficients, so Theta' H Theta >= min_t lambda_min(A_t) ||Theta||^2 / (2 cos)^2; each
    // lambda_min(A_t) is bounded below by 1 / trace(A_t^-1).
    const double twoCos = 2.0 * std::cos(kPi / (2.0 * double(T) + 1.0));
    p.strongConvexity = K > 0 && smallest > 0.0 && std::isfinite(smallest)
                            ? smallest / (twoCos * twoCos)
                            : 0.0;
    // Finite tables whose tail sums are not finite overflowed in the sums.
    for (double v : p.S)
        if (!std::isfinite(v)) throw MomentOverflowError();
    for (double v : p.c)
        if (!std::isfinite(v)) throw MomentOverflowError();

    if (p.restricted()) {
        const Index Kb = p.Kb();
        p.freeS.assign(static_cast<std::size_t>(T * Kb * Kb), 0.0);
        for (Index j = 0; j < T; ++j)
            for (Index c = 0; c < Kb; ++c)
                for (Index r = 0; r < Kb; ++r)
                    p.freeS[j * Kb * Kb + r + Kb * c] =
                        p.Sj(j)[p.freeColumns[r] + K * p.freeColumns[c]];
    }

    const double scale = measurePooledGradient(p);
    // No row has a gradient at the pooled fit: it is the minimiser for every lambda, and the
    // gradient at zero is the only scale left.
    double fallback = scale;
    if (!(scale > 0.0))
        for (Index j = 0; j < T; ++j)
            fallback = std::max(fallback, rowNorm(p, j, p.c.data() + j * K));
    p.gradientScale = fallback > 0.0 && std::isfinite(fallback) ? fallback : 1.0;
}

// Scratch of one lambda's solve, sized once so that no round allocates.
struct Workspace {
    std::vector<double> beta, gradient, delta, rowA, rowB, rowC, shift;
    // Newton on segments
    std::vector<int> starts;
    std::vector<double> segGram, segCross, segBeta, segStep, segTrial, segGrad, unitDiff, diffNorm;
    std::vector<double> diagBlocks, offBlocks, coupling, factors, blockScratch;
    std::vector<double> eigenValues, eigenVectors, eigenWork;  // singular unpenalised rows
    // The restricted problem: rows on the free columns, and Newton's blocks on them
    std::vector<double> freeO, freeRow, freeNext, freeBlocks, freeOff, freeFactors, freeCoupling,
        freeSolutions, schur, constantStep;

    Workspace(Index T, Index K, Index Kb = 0) {
        const auto n = [](Index v) { return static_cast<std::size_t>(v); };
        for (auto* v : {&beta, &gradient, &delta, &segCross, &segBeta, &segStep, &segTrial,
                        &segGrad, &unitDiff})
            v->assign(n(T * K), 0.0);
        for (auto* v : {&rowA, &rowB, &rowC, &shift}) v->assign(n(K), 0.0);
        starts.assign(n(T + 1), 0);
        diffNorm.assign(n(T), 0.0);
        for (auto* v : {&segGram, &diagBlocks, &offBlocks, &coupling, &factors})
            v->assign(n(T * K * K), 0.0);
        for (auto* v : {&blockScratch, &eigenVectors, &eigenWork}) v->assign(n(K * K), 0.0);
        eigenValues.assign(n(K), 0.0);
        if (Kb == 0 || Kb == K) return;
        const Index Kc = K - Kb;
        for (auto* v : {&freeO, &freeRow, &freeNext}) v->assign(n(Kb), 0.0);
        for (auto* v : {&freeBlocks, &freeOff, &freeFactors, &freeCoupling})
            v->assign(n(T * Kb * Kb), 0.0);
        freeSolutions.assign(n(T * Kb * (Kc + 1)), 0.0);
        schur.assign(n(Kc * Kc), 0.0);
        constantStep.assign(n(Kc), 0.0);
    }
};
Workspace workspaceFor(const Problem& p) { return Workspace(p.T, p.K, p.restricted() ? p.Kb() : 0); }

// G_j = sum_{t>=j} (A_t beta_t - b_t) for theta (T rows of K, row j at j*K).
void smoothGradient(const Problem& p, const double* theta, Workspace& ws) {
    const Index T = p.T, K = p.K;
    double* beta = ws.beta.data();
    double* G = ws.gradient.data();
    for (Index t = 0; t < T; ++t) {
        for (Index k = 0; k < K; ++k)
            beta[t * K + k] = theta[t * K + k] + (t > 0 ? beta[(t - 1) * K + k] : 0.0);
        multiply(p.At(t), p.K, beta + t * K, G + t * K);
        for (Index k = 0; k < K; ++k) G[t * K + k] -= p.b[t * K + k];
    }
    for (Index t = T - 2; t >= 0; --t)
        for (Index k = 0; k < K; ++k) G[t * K + k] += G[(t + 1) * K + k];
}

// Minimum-norm minimiser of 0.5 theta' S theta - o' theta for a positive semi-definite S.
void minimiseUnpenalised(const double* S, int K, const double* o, double* out, Workspace& ws) {
    double* factor = ws.blockScratch.data();
    std::copy(S, S + K * K, factor);
    std::copy(o, o + K, out);
    if (choleskyFactor(factor, K)) {
        choleskySolve(factor, K, out);
        bool finite = true;
        for (int k = 0; k < K; ++k) finite = finite && std::isfinite(out[k]);
        if (finite) return;
    }
    double* values = ws.eigenValues.data();
    double* vectors = ws.eigenVectors.data();
    symmetricEigen(S, K, values, vectors, ws.eigenWork.data());
    double largest = 0.0;
    for (int k = 0; k < K; ++k) largest = std::max(largest, values[k]);
    std::fill(out, out + K, 0.0);
    for (int k = 0; k < K; ++k) {
        if (!(values[k] > kSingularRatio * largest)) continue;
        const double coefficient = dotProduct(vectors + k * K, o, K) / values[k];
        for (int i = 0; i < K; ++i) out[i] += vectors[i + k * K] * coefficient;
    }
}

    // The gradient at the pooled fit is what the residuals give the rows: a level shift of y, or
    // anything else the regressors absorb, leaves it unchanged, where the gradient at zero grows
    // with it.
double measurePooledGradient(Problem& p) {
    const Index T = p.T, K = p.K;
    p.pooledGradient.assign(static_cast<std::size_t>(T), 0.0);
    double scale = 0.0;
    if (T > 1 && K > 0) {
        std::vector<double> theta0(static_cast<std::size_t>(K)), g(static_cast<std::size_t>(K));
        Workspace ws(1, K);
        minimiseUnpenalised(p.Sj(0), p.K, p.c.data(), theta0.data(), ws);
        for (Index j = 1; j < T; ++j) {
            multiply(p.Sj(j), p.K, theta0.data(), g.data());
            for (Index k = 0; k < K; ++k) g[k] -= p.c[j * K + k];
            p.pooledGradient[j] = rowNorm(p, j, g.data());
            scale = std::max(scale, p.pooledGradient[j]);
        }
    }
    return scale;
}

// Minimiser over theta of 0.5 theta' S_j theta - o' theta + c ||theta||; c = 0 is unpenalised.
// For c > 0 and ||o|| > c the minimiser is theta(alpha) = (S + alpha I)^-1 o with
// alpha ||theta(alpha)|| = c. psi(alpha) = 1/||theta(alpha)|| - alpha/c is concave, so Newton's
// method from the right of its root decreases monotonically onto it, and
// alpha = c ||S||_F / (||o|| - c) >= c lambda_max(S) / (||o|| - c) lies to its right. The row's
// current value gives a closer guess, c / ||theta||; from the left of the root one Newton step
// lands to its right.
void minimiseRow(const double* S, int K, const double* o, double c, const double* current,
                 double* out, Workspace& ws) {
    if (c == 0.0) {
        minimiseUnpenalised(S, K, o, out, ws);
        return;
    }
    const double normO = euclideanNorm(o, K);
    std::fill(out, out + K, 0.0);
    if (normO <= c) return;
    const double bound = euclideanNorm(S, K * K);
    // No curvature at all: the data carry no information about this row.
    if (!(bound > 0.0) || !std::isfinite(bound)) return;
    const double safe = std::min(c * bound / (normO - c), DBL_MAX);
    const double normCurrent = current ? euclideanNorm(current, K) : 0.0;
    double alpha = normCurrent > 0.0 ? std::min(c / normCurrent, safe) : safe;
    double* factor = ws.blockScratch.data();
    double* z = ws.rowC.data();
    double previousStep = kInf;
    for (int iteration = 0; iteration < 100; ++iteration) {
        std::copy(S, S + K * K, factor);
        for (int k = 0; k < K; ++k) factor[k + K * k] += alpha;
        if (!choleskyFactor(factor, K)) break;
        std::copy(o, o + K, out);
        choleskySolve(factor, K, out);
        std::copy(out, out + K, z);
        forwardSolve(factor, K, z);
        const double n = euclideanNorm(out, K), zz = dotProduct(z, z, K);
        const double psi = 1.0 / n - alpha / c;
        const double slope = zz / (n * n * n) - 1.0 / c;
        double next = alpha - psi / slope;
        if (!(next > 0.0) || !std::isfinite(next)) {
            if (alpha == safe) break;
            next = safe;  // the guess was too far left: start again from the safe side
        }
        // Converged, or down to rounding, where the steps stop shrinking.
        const double step = std::fabs(next - alpha);
        if (step <= 16.0 * DBL_EPSILON * alpha || (iteration > 1 && step >= 0.5 * previousStep))
            break;
        previousStep = step;
        alpha = next;
    }
}

// One forward sweep of exact row updates. Updates to rows before p shift every beta_t, t >= p,
// by their sum D, so G_p = G_p(start of sweep) + S_p D.
void rowSweep(const Problem& p, const double* penalty, double* theta, Workspace& ws) {
    const Index T = p.T, K = p.K;
    smoothGradient(p, theta, ws);
    double* D = ws.shift.data();
    double* o = ws.rowA.data();
    double* next = ws.rowB.data();
    std::fill(D, D + K, 0.0);
    for (Index j = 0; j < T; ++j) {
        double* row = theta + j * K;
        // o = S_j theta_j - G_j = S_j (theta_j - D) - G_j(start)
        for (Index k = 0; k < K; ++k) ws.rowC[k] = row[k] - D[k];
        multiply(p.Sj(j), p.K, ws.rowC.data(), o);
        for (Index k = 0; k < K; ++k) o[k] -= ws.gradient[j * K + k];
        if (j > 0 && p.restricted()) {
            // Only the free columns move: the row's problem on them, with S_j's free block.
            const int Kb = p.Kb();
            for (int i = 0; i < Kb; ++i) {
                ws.freeO[i] = o[p.freeColumns[i]];
                ws.freeRow[i] = row[p.freeColumns[i]];
            }
            minimiseRow(p.freeS.data() + j * Kb * Kb, Kb, ws.freeO.data(), penalty[j],
                        ws.freeRow.data(), ws.freeNext.data(), ws);
            std::fill(next, next + K, 0.0);
            for (int i = 0; i < Kb; ++i) next[p.freeColumns[i]] = ws.freeNext[i];
        } else {
            minimiseRow(p.Sj(j), p.K, o, penalty[j], row, next, ws);
        }
        for (Index k = 0; k < K; ++k) {
            D[k] += next[k] - row[k];
            row[k] = next[k];
        }
    }
}

// --- Newton's method on the segment values ----------------------------------------------------

// Q in the segment form, less the constant 0.5 sum_t q_t.
double segmentObjective(const Problem& p, const Workspace& ws, Index segments,
                        const double* penalty, const double* beta, double& magnitude) {
    const int K = p.K;
    double value = 0.0;
    magnitude = 0.0;
    std::vector<double>::const_pointer G = ws.segGram.data();
    for (Index s = 0; s < segments; ++s) {
        const double* bs = beta + s * K;
        double quadratic = 0.0;
        for (int c = 0; c < K; ++c)
            for (int r = 0; r < K; ++r) quadratic += bs[r] * G[s * K * K + r + K * c] * bs[c];
        const double linear = dotProduct(ws.segCross.data() + s * K, bs, K);
        double pen = 0.0;
        if (s > 0) {
            double d2 = 0.0;
            for (int k = 0; k < K; ++k) {
                const double d = bs[k] - bs[k - K];
                d2 += d * d;
            }
            pen = penalty[ws.starts[s]] * std::sqrt(d2);
        }
        value += 0.5 * quadratic - linear + pen;
        magnitude += std::fabs(0.5 * quadratic) + std::fabs(linear) + pen;
    }
    return value;
}

// Gradient of the segment form at beta; fills unit differences and their norms. Returns the
// largest KKT residual of the rows at segment starts (tail sums of the segment gradients).
double segmentGradient(const Problem& p, Workspace& ws, Index segments, const double* penalty,
                       const double* beta) {
    const int K = p.K;
    for (Index s = 1; s < segments; ++s) {
        double* u = ws.unitDiff.data() + s * K;
        for (int k = 0; k < K; ++k) u[k] = beta[s * K + k] - beta[(s - 1) * K + k];
        const double n = euclideanNorm(u, K);
        ws.diffNorm[s] = n;
        for (int k = 0; k < K; ++k) u[k] = n > 0.0 ? u[k] / n : 0.0;
    }
    for (Index s = 0; s < segments; ++s) {
        double* g = ws.segGrad.data() + s * K;
        multiply(ws.segGram.data() + s * K * K, K, beta + s * K, g);
        for (int k = 0; k < K; ++k) g[k] -= ws.segCross[s * K + k];
        if (s > 0) {
            const double c = penalty[ws.starts[s]];
            for (int k = 0; k < K; ++k) g[k] += c * ws.unitDiff[s * K + k];
        }
        if (s + 1 < segments) {
            const double c = penalty[ws.starts[s + 1]];
            for (int k = 0; k < K; ++k) g[k] -= c * ws.unitDiff[(s + 1) * K + k];
        }
    }
    double largest = 0.0;
    std::fill(ws.rowA.begin(), ws.rowA.end(), 0.0);
    for (Index s = segments - 1; s >= 0; --s) {
        for (int k = 0; k < K; ++k) ws.rowA[k] += ws.segGrad[s * K + k];
        largest = std::max(largest, rowNorm(p, ws.starts[s], ws.rowA.data()));
    }
    return largest;
}

// The block LDL' factor of a block-tridiagonal matrix with diagonal blocks D_s + mu I and
// symmetric off-diagonal blocks E_s (coupling s-1 and s), blocks m x m: C_0 = D_0 + mu I,
// C_s = D_s + mu I - E_s C_{s-1}^-1 E_s as Cholesky factors, and Y_s = C_{s-1}^-1 E_s. False when
// some C_s has no Cholesky factor.
bool factorTridiagonal(const double* D, const double* E, Index segments, int m, double mu,
                       double* C, double* Y) {
    const Index mm = Index(m) * m;
    for (Index s = 0; s < segments; ++s) {
        double* Cs = C + s * mm;
        std::memcpy(Cs, D + s * mm, sizeof(double) * mm);
        for (int k = 0; k < m; ++k) Cs[k + m * k] += mu;
        if (s > 0) {
            double* Ys = Y + s * mm;
            std::memcpy(Ys, E + s * mm, sizeof(double) * mm);
            for (int col = 0; col < m; ++col) choleskySolve(C + (s - 1) * mm, m, Ys + col * m);
            for (int c = 0; c < m; ++c)
                for (int r = 0; r < m; ++r) {
                    double sum = 0.0;
                    for (int k = 0; k < m; ++k) sum += E[s * mm + r + m * k] * Ys[k + m * c];
                    Cs[r + m * c] -= sum;
                }
        }
        if (!choleskyFactor(Cs, m)) return false;
    }
    return true;
}

// Solves in place with the factor of factorTridiagonal: forward r_s -= Y_s' r_{s-1}, back
// x_s = C_s^-1 (r_s - E_{s+1} x_{s+1}). scratch: m entries.
void solveTridiagonal(const double* C, const double* E, const double* Y, Index segments, int m,
                      double* x, double* scratch) {
    const Index mm = Index(m) * m;
    for (Index s = 1; s < segments; ++s)
        for (int k = 0; k < m; ++k) x[s * m + k] -= dotProduct(Y + s * mm + k * m, x + (s - 1) * m, m);
    choleskySolve(C + (segments - 1) * mm, m, x + (segments - 1) * m);
    for (Index s = segments - 2; s >= 0; --s) {
        // x_s holds the reduced r_s of the forward pass.
        for (int k = 0; k < m; ++k) scratch[k] = dotProduct(E + (s + 1) * mm + k * m, x + (s + 1) * m, m);
        for (int k = 0; k < m; ++k) x[s * m + k] -= scratch[k];
        choleskySolve(C + s * mm, m, x + s * m);
    }
}

// The restricted Newton step at shift mu: the free columns of every segment and one common
// value of the constant columns. The free part is block-tridiagonal; the constant columns couple
// every segment, so they are eliminated by their Schur complement (Kc x Kc). Fills ws.segStep.
bool restrictedStep(const Problem& p, Workspace& ws, Index segments, double mu) {
    const int K = p.K, Kb = p.Kb(), Kc = K - Kb;
    const Index KK = Index(K) * K, n = segments * Kb;
    const double* gram = ws.segGram.data();
    if (!factorTridiagonal(ws.freeBlocks.data(), ws.freeOff.data(), segments, Kb, mu,
                           ws.freeFactors.data(), ws.freeCoupling.data()))
        return false;
    // Column 0: the free part of -gradient; column 1 + a: the free rows of the Gram's column of
    // constant column a.
    double* X = ws.freeSolutions.data();
    for (Index s = 0; s < segments; ++s)
        for (int i = 0; i < Kb; ++i) {
            X[s * Kb + i] = -ws.segGrad[s * K + p.freeColumns[i]];
            for (int a = 0; a < Kc; ++a)
                X[(a + 1) * n + s * Kb + i] = gram[s * KK + p.freeColumns[i] + K * p.constantColumns[a]];
        }
    for (int q = 0; q <= Kc; ++q)
        solveTridiagonal(ws.freeFactors.data(), ws.freeOff.data(), ws.freeCoupling.data(), segments,
                         Kb, X + q * n, ws.rowA.data());
    double* schur = ws.schur.data();
    double* step = ws.constantStep.data();
    for (int a = 0; a < Kc; ++a) {
        const int ca = p.constantColumns[a];
        double rhs = 0.0;
        for (Index s = 0; s < segments; ++s) {
            rhs -= ws.segGrad[s * K + ca];
            for (int i = 0; i < Kb; ++i) rhs -= gram[s * KK + p.freeColumns[i] + K * ca] * X[s * Kb + i];
        }
        step[a] = rhs;
        for (int b = 0; b < Kc; ++b) {
            double sum = a == b ? mu : 0.0;
            for (Index s = 0; s < segments; ++s) {
                sum += gram[s * KK + ca + K * p.constantColumns[b]];
                for (int i = 0; i < Kb; ++i)
                    sum -= gram[s * KK + p.freeColumns[i] + K * ca] * X[(b + 1) * n + s * Kb + i];
            }
            schur[a + Kc * b] = sum;
        }
    }
    if (!choleskyFactor(schur, Kc)) return false;
    choleskySolve(schur, Kc, step);
    for (Index s = 0; s < segments; ++s) {
        double* x = ws.segStep.data() + s * K;
        for (int i = 0; i < Kb; ++i) {
            double v = X[s * Kb + i];
            for (int a = 0; a < Kc; ++a) v -= X[(a + 1) * n + s * Kb + i] * step[a];
            x[p.freeColumns[i]] = v;
        }
        for (int a = 0; a < Kc; ++a) x[p.constantColumns[a]] = step[a];
    }
    return true;
}

// Solves H step = -gradient for the block-tridiagonal Hessian of the segment form (of its free
// coordinates when restricted), adding mu I when H is numerically singular. False when even a
// large mu does not help.
bool newtonStep(const Problem& p, Workspace& ws, Index segments, const double* penalty) {
    const int K = p.K;
    const Index KK = Index(K) * K;
    double* D = ws.diagBlocks.data();
    double* E = ws.offBlocks.data();  // E_s couples segments s-1 and s
    for (Index s = 0; s < segments; ++s) {
        std::memcpy(D + s * KK, ws.segGram.data() + s * KK, sizeof(double) * KK);
    }
    for (Index s = 1; s < segments; ++s) {
        const double w = penalty[ws.starts[s]] / ws.diffNorm[s];
        const double* u = ws.unitDiff.data() + s * K;
        for (int c = 0; c < K; ++c)
            for (int r = 0; r < K; ++r) {
                const double v = w * ((r == c ? 1.0 : 0.0) - u[r] * u[c]);
                D[s * KK + r + K * c] += v;
                D[(s - 1) * KK + r + K * c] += v;
                E[s * KK + r + K * c] = -v;
            }
    }
    double diagonalScale = 0.0;
    for (Index s = 0; s < segments; ++s)
        for (int k = 0; k < K; ++k) diagonalScale = std::max(diagonalScale, D[s * KK + k + K * k]);
    if (!(diagonalScale > 0.0) || !std::isfinite(diagonalScale)) return false;
    if (p.restricted()) {
        // The free block of the penalty's Hessian is w (I - u u') on the free columns, as u is
        // zero on the constant ones: the free blocks of D and E.
        const int Kb = p.Kb();
        const Index mb = Index(Kb) * Kb;
        for (Index s = 0; s < segments; ++s)
            for (int c = 0; c < Kb; ++c)
                for (int r = 0; r < Kb; ++r) {
                    const Index e = p.freeColumns[r] + K * p.freeColumns[c];
                    ws.freeBlocks[s * mb + r + Kb * c] = D[s * KK + e];
                    ws.freeOff[s * mb + r + Kb * c] = s > 0 ? E[s * KK + e] : 0.0;
                }
    }

    double mu = 0.0;
    for (int attempt = 0; attempt < 12; ++attempt, mu = mu == 0.0 ? 1e-14 * diagonalScale : mu * 100.0) {
        double* x = ws.segStep.data();
        if (p.restricted()) {
            if (!restrictedStep(p, ws, segments, mu)) continue;
        } else {
            if (!factorTridiagonal(D, E, segments, K, mu, ws.factors.data(), ws.coupling.data()))
                continue;
            for (Index i = 0; i < segments * K; ++i) x[i] = -ws.segGrad[i];
            solveTridiagonal(ws.factors.data(), E, ws.coupling.data(), segments, K, x,
                             ws.rowA.data());
        }
        bool finite = true;
        for (Index i = 0; i < segments * K; ++i) finite = finite && std::isfinite(x[i]);
        if (finite) return true;
    }
    return false;
}

// Newton's method on the coefficients of the segments between the non-zero rows of theta.
// Rows that are zero stay zero; the result never has a higher Q than the start, up to rounding.
void segmentNewton(const Problem& p, const double* penalty, double target, double* theta,
                   Workspace& ws) {
    const Index T = p.T, K = p.K, KK = K * K;
    Index segments = 0;
    for (Index j = 0; j < T; ++j) {
        bool nonZero = j == 0;
        for (Index k = 0; k < K && !nonZero; ++k) nonZero = theta[j * K + k] != 0.0;
        if (nonZero) ws.starts[segments++] = static_cast<int>(j);
    }
    ws.starts[segments] = static_cast<int>(T);
    double* beta = ws.segBeta.data();
    for (Index s = 0; s < segments; ++s) {
        double* G = ws.segGram.data() + s * KK;
        double* g = ws.segCross.data() + s * K;
        std::fill(G, G + KK, 0.0);
        std::fill(g, g + K, 0.0);
        for (Index t = ws.starts[s]; t < ws.starts[s + 1]; ++t) {
            for (Index e = 0; e < KK; ++e) G[e] += p.A[t * KK + e];
            for (Index k = 0; k < K; ++k) g[k] += p.b[t * K + k];
        }
        for (Index k = 0; k < K; ++k)
            beta[s * K + k] = theta[ws.starts[s] * K + k] + (s > 0 ? beta[(s - 1) * K + k] : 0.0);
    }
    double magnitude = 0.0;
    double value = segmentObjective(p, ws, segments, penalty, beta, magnitude);
    // A break whose difference heads for zero makes the segment form non-smooth there and
    // Newton's steps stall; the next row sweep sets such a row to zero, so stop on a stall.
    double best = kInf;
    int stalled = 0;
    for (int step = 0; step < kNewtonStepsPerRound; ++step) {
        const double residual = segmentGradient(p, ws, segments, penalty, beta);
        stalled = residual > 0.5 * best ? stalled + 1 : 0;
        best = std::min(best, residual);
        if (stalled >= 2) break;
        if (residual <= target) break;
        if (!newtonStep(p, ws, segments, penalty)) break;
        double slope = 0.0;
        for (Index i = 0; i < segments * K; ++i) slope += ws.segGrad[i] * ws.segStep[i];
        if (!(slope < 0.0)) break;
        bool accepted = false;
        double trialValue = value, trialMagnitude = magnitude;
        for (double tau = 1.0; tau >= 0x1p-20; tau *= 0.5) {
            for (Index i = 0; i < segments * K; ++i)
                ws.segTrial[i] = beta[i] + tau * ws.segStep[i];
            trialValue = segmentObjective(p, ws, segments, penalty, ws.segTrial.data(), trialMagnitude);
            // Within rounding of the objective a step that is not worse is still progress on the
            // gradient, which Newton's method reduces quadratically there.
            if (trialValue <= value + 1e-4 * tau * slope + 8.0 * DBL_EPSILON * magnitude) {
                accepted = true;
                break;
            }
        }
        if (!accepted) break;
        std::copy(ws.segTrial.begin(), ws.segTrial.begin() + segments * K, beta);
        value = trialValue;
        magnitude = trialMagnitude;
    }
    for (Index s = 0; s < segments; ++s)
        for (Index k = 0; k < K; ++k)
            theta[ws.starts[s] * K + k] = beta[s * K + k] - (s > 0 ? beta[(s - 1) * K + k] : 0.0);
}

// --- Certificate -------------------------------------------------------------------------------

// The certificate of theta: KKT residual, gap, distance, objective and breaks.
void certify(const Problem& p, const double* penalty, const double* theta, Workspace& ws,
             LambdaCertificate& out) {
    const Index T = p.T, K = p.K;
    smoothGradient(p, theta, ws);
    double largest = 0.0, squares = 0.0, penaltyGap = 0.0, penaltyValue = 0.0;
    double* delta = ws.delta.data();
    int breaks = 0;
    for (Index j = 0; j < T; ++j) {
        const double* g = ws.gradient.data() + j * K;
        const double* row = theta + j * K;
        const double c = penalty[j];
        // Restricted, rows j >= 1 have only their free columns: the constant ones are zero, and
        // their dual is free (it cancels their gradient, so delta is zero there).
        const double normG = rowNorm(p, j, g), normRow = rowNorm(p, j, row);
        double r = normG;
        if (c > 0.0 && normRow == 0.0) {
            r = std::max(0.0, normG - c);
        } else if (c > 0.0) {
            for (Index k = 0; k < K; ++k) ws.rowA[k] = g[k] + c * row[k] / normRow;
            r = rowNorm(p, j, ws.rowA.data());
        }
        largest = std::max(largest, r);
        squares += r * r;
        if (j > 0 && normRow > 0.0) ++breaks;
        penaltyValue += c * normRow;
        // Dual point v_j = -s g, s = min(1, c/||g||), feasible for ||v_j|| <= c (v_0 = 0);
        // delta_j = -g - v_j is what keeps it from being the gradient itself.
        const double s = c > 0.0 && normG > 0.0 ? std::min(1.0, c / normG) : (c > 0.0 ? 1.0 : 0.0);
        penaltyGap += std::max(0.0, c * normRow + s * dotProduct(g, row, p.K));
        for (Index k = 0; k < K; ++k) delta[j * K + k] = -(1.0 - s) * g[k];
        if (j > 0)
            for (int k : p.constantColumns) delta[j * K + k] = 0.0;
    }
    out.kkt = largest / p.gradientScale;
    out.breaks = breaks;
    // Dual gap: sum_j (c_j ||theta_j|| - v_j' theta_j) + 0.5 delta' H^-1 delta, with
    // delta' H^-1 delta = sum_t e_t' A_t^-1 e_t, e_t = delta_t - delta_{t+1}.
    double quadratic = 0.0;
    for (Index t = 0; t < T && std::isfinite(quadratic); ++t) {
        double* e = ws.rowA.data();
        bool zero = true;
        for (Index k = 0; k < K; ++k) {
            e[k] = delta[t * K + k] - (t + 1 < T ? delta[(t + 1) * K + k] : 0.0);
            zero = zero && e[k] == 0.0;
        }
        if (zero) continue;
        if (!p.periodInvertible[t]) {
            quadratic = kInf;
            break;
        }
        forwardSolve(p.periodFactors.data() + t * K * K, p.K, e);
        quadratic += dotProduct(e, e, p.K);
    }
    double smooth = 0.0;
    for (Index t = 0; t < T; ++t) {
        const double* beta = ws.beta.data() + t * K;
        double quadraticT = 0.0;
        for (Index c = 0; c < K; ++c)
            for (Index r = 0; r < K; ++r) quadraticT += beta[r] * p.At(t)[r + K * c] * beta[c];
        smooth += 0.5 * quadraticT - dotProduct(p.b + t * K, beta, p.K) + 0.5 * p.q[t];
    }
    out.gap = penaltyGap + 0.5 * quadratic;
    out.objective = smooth + penaltyValue;
    const double mu = p.strongConvexity;
    out.distance = mu > 0.0 ? std::min(std::sqrt(squares) / mu, std::sqrt(2.0 * out.gap / mu)) : kNaN;
}

// Row j's threshold c_j = lambda w[j-1]; row 0 is not penalised.
void setPenalties(const Problem& p, const double* breakWeights, double lambda, double* penalty) {
    if (p.T > 0) penalty[0] = 0.0;
    for (Index j = 1; j < p.T; ++j) penalty[j] = lambda * breakWeights[j - 1];
}

// False when the interrupt flag stopped it (out and theta then mean nothing).
bool solveOne(const Problem& p, const double* breakWeights, double lambda,
              const PathOptions& options, double* theta, Workspace& ws, std::vector<double>& penalty,
              InterruptFlag& interrupt, LambdaCertificate& out) {
    setPenalties(p, breakWeights, lambda, penalty.data());
    out = LambdaCertificate{};
    // The restricted problem's feasible set: no change in the constant columns.
    for (Index j = 1; j < p.T; ++j)
        for (int k : p.constantColumns) theta[j * p.K + k] = 0.0;
    const double newtonTarget = 0.01 * options.tol * p.gradientScale;
    double bestObjective = kInf, bestKkt = kInf;
    int idleRounds = 0;
    // Newton first: along a path the previous lambda's breaks are usually the new ones.
    for (long long round = 0;; ++round) {
        if (interrupt.stopped()) return false;
        segmentNewton(p, penalty.data(), newtonTarget, theta, ws);
        certify(p, penalty.data(), theta, ws, out);
        out.iterations = round;
        if (out.kkt <= options.tol || round >= options.maxIterations) break;
        // Every step lowers Q up to rounding: rounds that lower neither Q nor the residual are
        // at the limit of the arithmetic (a tol of 0 always ends here).
        const bool progress = out.objective < bestObjective || out.kkt < bestKkt;
        bestObjective = std::min(bestObjective, out.objective);
        bestKkt = std::min(bestKkt, out.kkt);
        idleRounds = progress ? 0 : idleRounds + 1;
        if (idleRounds >= kStallRounds) {
            out.stalled = true;
            break;
        }
        rowSweep(p, penalty.data(), theta, ws);
    }
    out.lambda = lambda;
    out.converged = out.kkt <= options.tol;
    return true;
}

// theta in the solver's layout (row j at j*K) from / to the caller's column-major T x K.
void toRows(const double* columnMajor, Index T, Index K, double* rows) {
    for (Index j = 0; j < T; ++j)
        for (Index k = 0; k < K; ++k) rows[j * K + k] = columnMajor ? columnMajor[j + T * k] : 0.0;
}

void toColumns(const double* rows, Index T, Index K, double* columnMajor) {
    for (Index j = 0; j < T; ++j)
        for (Index k = 0; k < K; ++k) columnMajor[j + T * k] = rows[j * K + k];
}

double lambdaMaxOf(const Problem& p, const double* breakWeights) {
    const Index T = p.T, K = p.K;
    if (T <= 1 || K == 0) return 0.0;
    double result = 0.0;
    for (Index j = 1; j < T; ++j) {
        const double norm = p.pooledGradient[j];
        if (norm == 0.0) continue;
        const double w = breakWeights[j - 1];
        result = std::max(result, w > 0.0 ? norm / w : kInf);
    }
    return result;
}

}  // namespace

// The restriction must leave a free column: distinct columns 0..K-1, fewer than K.
void checkConstantColumns(const std::vector<int>& columns, int K) {
    std::vector<int> sorted(columns);
    std::sort(sorted.begin(), sorted.end());
    const bool valid = sorted.empty() || (sorted.front() >= 0 && sorted.back() < K &&
                                          std::adjacent_find(sorted.begin(), sorted.end()) ==
                                              sorted.end() &&
                                          static_cast<int>(sorted.size()) < K);
    if (!valid)
        throw std::invalid_argument("constantColumns must be distinct columns of X, not all");
}

double lambdaMax(const PathTables& tables, const double* breakWeights,
                 const std::vector<int>& constantColumns) {
    checkConstantColumns(constantColumns, tables.K);
    Problem p;
    buildProblem(tables, p, constantColumns);
    return lambdaMaxOf(p, breakWeights);
}

std::vector<LambdaCertificate> certifyPoints(const PathTables& tables, const double* breakWeights,
                                             const double* lambdas, int L, const double* thetas,
                                             double tol) {
    std::vector<LambdaCertificate> points(static_cast<std::size_t>(std::max(L, 0)));
    Problem p;
    buildProblem(tables, p);
    const Index TK = Index(p.T) * p.K;
    Workspace ws = workspaceFor(p);
    std::vector<double> rows(static_cast<std::size_t>(TK)), penalty(static_cast<std::size_t>(p.T));
    for (int l = 0; l < L; ++l) {
        LambdaCertificate& out = points[static_cast<std::size_t>(l)];
        toRows(thetas + l * TK, p.T, p.K, rows.data());
        setPenalties(p, breakWeights, lambdas[l], penalty.data());
        if (p.T > 0) certify(p, penalty.data(), rows.data(), ws, out);
        out.lambda = lambdas[l];
        out.converged = out.kkt <= tol;
    }
    return points;
}

void solvePath(const PathTables& tables, const double* breakWeights, const double* lambdas, int L,
               const PathOptions& options, PathResult& result) {
    const Index T = std::max(tables.T, 0), K = std::max(tables.K, 0), TK = T * K;
    result.T = static_cast<int>(T);
    result.K = static_cast<int>(K);
    result.theta.assign(static_cast<std::size_t>(TK * std::max(L, 0)), 0.0);
    result.points.assign(static_cast<std::size_t>(std::max(L, 0)), LambdaCertificate{});
    result.lambdaMax = 0.0;
    result.solved = std::max(L, 0);
    checkConstantColumns(options.constantColumns, tables.K);
    if (T == 0 || L <= 0) return;
    Problem p;
    buildProblem(tables, p, options.constantColumns);
    result.lambdaMax = lambdaMaxOf(p, breakWeights);
    if (K == 0) {
        // No coefficients: every point is the empty minimiser, Q the constant 0.5 sum_t q_t.
        double constant = 0.0;
        for (Index t = 0; t < T; ++t) constant += 0.5 * p.q[t];
        for (int l = 0; l < L; ++l) {
            LambdaCertificate& point = result.points[static_cast<std::size_t>(l)];
            point.lambda = lambdas[l];
            point.converged = true;
            point.objective = constant;
        }
        return;
    }

    InterruptFlag interrupt(options.interrupt);
    const auto tooManyBreaks = [&](int l) { return result.points[l].breaks > options.maxBreaks; };
    if (options.warmStart) {
        Workspace ws = workspaceFor(p);
        std::vector<double> theta(static_cast<std::size_t>(TK)), penalty(static_cast<std::size_t>(T));
        toRows(options.theta0, T, K, theta.data());
        for (int l = 0; l < L; ++l) {
            if (!solveOne(p, breakWeights, lambdas[l], options, theta.data(), ws, penalty,
                          interrupt, result.points[l]))
                throw Interrupted();
            toColumns(theta.data(), T, K, result.theta.data() + l * TK);
            if (tooManyBreaks(l)) {
                result.solved = l + 1;
                break;
            }
        }
        return;
    }
    // Cold starts are independent: lambda l goes to group l mod groups, whatever thread runs it.
    // Lambdas after the first with too many breaks are skipped once it is known, and cleared
    // after, so that what is returned does not depend on the threads.
    // A lambda costs some hundreds of multiply-adds per entry of Theta and regressor.
    const int groups = std::min(L, threadsForWork(double(L) * double(TK) * double(K) * 500.0,
                                                  threadBudget(options.threads)));
    std::vector<Workspace> spaces;
    spaces.reserve(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) spaces.push_back(workspaceFor(p));
    std::vector<std::vector<double>> thetas(static_cast<std::size_t>(groups), std::vector<double>(static_cast<std::size_t>(TK)));
    std::vector<std::vector<double>> penalties(static_cast<std::size_t>(groups), std::vector<double>(static_cast<std::size_t>(T)));
    std::atomic<int> firstOverLimit{L};
    runTasks(groups, groups, [&](long long g) {
        for (int l = static_cast<int>(g); l < L && l < firstOverLimit.load(); l += groups) {
            toRows(options.theta0, T, K, thetas[g].data());
            if (!solveOne(p, breakWeights, lambdas[l], options, thetas[g].data(), spaces[g],
                          penalties[g], interrupt, result.points[l]))
                return;
            toColumns(thetas[g].data(), T, K, result.theta.data() + l * TK);
            if (tooManyBreaks(l)) {
                int seen = firstOverLimit.load();
                while (l < seen && !firstOverLimit.compare_exchange_weak(seen, l)) {
                }
            }
        }
    });
    interrupt.throwIfStopped();
    if (firstOverLimit.load() < L) {
        result.solved = firstOverLimit.load() + 1;
        std::fill(result.theta.begin() + result.solved * TK, result.theta.end(), 0.0);
        std::fill(result.points.begin() + result.solved, result.points.end(), LambdaCertificate{});
    }
}

}  // namespace pathsolver
}  // namespace panelbrk
