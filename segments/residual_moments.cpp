#include "segments/residual_moments.h"

#include "numerics/sparse_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/array_checks.h"
#include "numerics/interrupt.h"
#include "numerics/memory_budget.h"
#include "numerics/thread_budget.h"
#include "segments/team.h"

namespace panelbrk {
namespace segments {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A segment's SSR is a difference of sums over its periods; its rounding grows with K (the
// factor and the solve) and with the conditioning of the regressors. Generous on purpose: a
// fit this close to zero is a perfect fit for every purpose of the selection.
constexpr double kSumRounding = 1024.0;

// Row n's residual of the offset fit b, y_n less X_n b (columns in order, as scaled); y_n
// itself when there is no fit (X'X collinear). Formed where it is read, never stored: no
// N-sized array to write and fault in, and the same numbers in every pass.
inline double residualOf(const PanelData& p, std::size_t N, std::size_t n, const double* b) {
    double s = p.y[n];
    if (b == nullptr) return s;
    for (int k = 0; k < p.K; ++k) s -= p.X[n + N * k] * p.scaleOf(k) * b[k];
    return s;
}

// The passes over the rows in row order, each sum in that order (the bits of one plain loop),
// compiled for the K at hand up to kUnrolledColumns (Kc, its sums then in registers), Kc = 0
// for any K. The scaled X_n is X_n times the column's factor (1 without one: exact either way).
constexpr int kUnrolledColumns = 8;

template <int Kc>
struct RowPasses {
    // Local storage for Kc columns, or heap storage for K when Kc is 0.
    struct Sums {
        explicit Sums(int K) : heap(Kc > 0 ? 0 : static_cast<std::size_t>(K) * K) {}
        double* data() { return Kc > 0 ? local : heap.data(); }
        double local[Kc > 0 ? Kc * Kc : 1] = {};
        std::vector<double> heap;
    };

    // G (K x K, the lower triangle) = X'X and g = X'y.
    static void gram(const PanelData& p, double* Gout, double* gout) {
        const int K = Kc > 0 ? Kc : p.K;
        const std::size_t N = static_cast<std::size_t>(p.M) * p.T;
        Sums Gs(K), gs(K), xs(K), scales(K);
        double *G = Gs.data(), *g = gs.data(), *x = xs.data(), *scale = scales.data();
        for (int k = 0; k < K; ++k) scale[k] = p.scaleOf(k);
        for (std::size_t n = 0; n < N; ++n) {
            for (int k = 0; k < K; ++k) x[k] = p.X[n + N * k] * scale[k];
            for (int b = 0; b < K; ++b)
                for (int a = b; a < K; ++a) G[a + K * b] += x[a] * x[b];
            for (int k = 0; k < K; ++k) g[k] += x[k] * p.y[n];
        }
        std::copy(G, G + static_cast<std::size_t>(K) * K, Gout);
        std::copy(g, g + K, gout);
    }

    // g = X'r, r = y - X b the residuals of the fit b.
    static void cross(const PanelData& p, const double* b, double* gout) {
        const int K = Kc > 0 ? Kc : p.K;
        const std::size_t N = static_cast<std::size_t>(p.M) * p.T;
        Sums gs(K), fits(K), scales(K);
        double *g = gs.data(), *fit = fits.data(), *scale = scales.data();
        for (int k = 0; k < K; ++k) {
            scale[k] = p.scaleOf(k);
            fit[k] = b[k];
        }
        for (std::size_t n = 0; n < N; ++n) {
            double r = p.y[n];
            for (int k = 0; k < K; ++k) r -= p.X[n + N * k] * scale[k] * fit[k];
            for (int k = 0; k < K; ++k) g[k] += p.X[n + N * k] * scale[k] * r;
        }
        std::copy(g, g + K, gout);
    }

    // sum_n (|y_n| + sum_k |X_nk b_k|)^2, the size of the data the residuals are rounded from.
    static double size(const PanelData& p, const double* b) {
        const int K = Kc > 0 ? Kc : p.K;
        const std::size_t N = static_cast<std::size_t>(p.M) * p.T;
        Sums fits(K), scales(K);
        double *fit = fits.data(), *scale = scales.data();
        for (int k = 0; k < K; ++k) {
            scale[k] = p.scaleOf(k);
            fit[k] = b[k];
        }
        double data = 0.0;
        for (std::size_t n = 0; n < N; ++n) {
            double size = std::fabs(p.y[n]);
            for (int k = 0; k < K; ++k) size += std::fabs(p.X[n + N * k] * scale[k] * fit[k]);
            data += size * size;
        }
        return data;
    }
};

// Calls pass.template run<Kc>() with Kc = K when K <= kUnrolledColumns, else 0.
template <typename Pass>
auto byColumns(int K, const Pass& pass) {
    switch (K) {
        case 1: return pass(RowPasses<1>());
        case 2: return pass(RowPasses<2>());
        case 3: return pass(RowPasses<3>());
        case 4: return pass(RowPasses<4>());
        case 5: return pass(RowPasses<5>());
        case 6: return pass(RowPasses<6>());
        case 7: return pass(RowPasses<7>());
        case 8: return pass(RowPasses<8>());
        default: return pass(RowPasses<0>());
    }
}
static_assert(kUnrolledColumns == 8, "byColumns dispatches K = 1..8");

// The Cholesky factor G of X'X (unweighted) and the fit (X'X)^-1 X'y added to fit, from one
// pass over the rows; false when X'X is collinear.
bool pooledFit(const PanelData& p, std::vector<double>& G, std::vector<double>& fit) {
    const int K = p.K;
    G.assign(static_cast<std::size_t>(K) * K, 0.0);
    std::vector<double> g(K, 0.0);
    byColumns(K, [&](auto passes) { return passes.gram(p, G.data(), g.data()), 0; });
    if (!choleskyScaled(G.data(), K)) return false;
    choleskySolve(G.data(), K, g.data());
    for (int k = 0; k < K; ++k) fit[k] += g[k];
    return true;
}

// b += (X'X)^-1 X'r, r the residuals of b, with G the factor of pooledFit.
void refinePooledFit(const PanelData& p, const std::vector<double>& G, std::vector<double>& b) {
    const int K = p.K;
    std::vector<double> g(K, 0.0);
    byColumns(K, [&](auto passes) { return passes.cross(p, b.data(), g.data()), 0; });
    choleskySolve(G.data(), K, g.data());
    for (int k = 0; k < K; ++k) b[k] += g[k];
}

// The largest absolute row sum of W, a bound on its largest eigenvalue; 1 for the identity.
double weightNorm(const PanelData& p) {
    if (p.sparseW.given()) {
        std::vector<double> rowSums(static_cast<std::size_t>(p.M), 0.0);
        double norm = 0.0;
        for (int j = 0; j < p.M; ++j) {
            double columnSum = 0.0;
            for (std::ptrdiff_t q = p.sparseW.columnStart[j]; q < p.sparseW.columnStart[j + 1]; ++q) {
                rowSums[static_cast<std::size_t>(p.sparseW.rowIndex[q])] += std::fabs(p.sparseW.values[q]);
                columnSum += std::fabs(p.sparseW.values[q]);
            }
            rowSums[static_cast<std::size_t>(j)] += columnSum;
        }
        for (double s : rowSums) norm = std::fmax(norm, s / 2.0);
        return norm;
    }
    if (!p.W) return 1.0;
    // Row i's sum of |W| plus column i's, from one pass down W's columns (contiguous reads).
    const std::size_t M = static_cast<std::size_t>(p.M);
    std::vector<double> rowSums(M, 0.0);
    for (std::size_t j = 0; j < M; ++j) {
        const double* w = p.W + M * j;
        double columnSum = 0.0;
        for (std::size_t i = 0; i < M; ++i) {
            rowSums[i] += std::fabs(w[i]);
            columnSum += std::fabs(w[i]);
        }
        rowSums[j] += columnSum;
    }
    double norm = 0.0;
    for (double s : rowSums) norm = std::fmax(norm, s / 2.0);
    return norm;
}

bool isDiagonal(const double* W, std::size_t M) {
    for (std::size_t j = 0; j < M; ++j)
        for (std::size_t i = 0; i < M; ++i)
            if (i != j && W[i + M * j] != 0.0) return false;
    return true;
}

// For every period t, with Z_t = [X_t r_t] (M x K+1): G_t = Z_t' W Z_t, W symmetrised, split
// into A_t, c_t and q_t; r the residuals of the offset fit (nullptr: r = y). The work is
// shared by periods; each member keeps its own scratch. weightsOnly: only weightedX, from
// Z_t = X_t (each column's product is formed alone, so its numbers are the same).
void periodMoments(const PanelData& p, const double* fit, int threads, InterruptFlag& interrupted,
                   ResidualMoments& out, std::vector<double>* weightedX, bool weightsOnly = false) {
    const std::size_t M = static_cast<std::size_t>(p.M), N = M * p.T;
    const int K = p.K, K1 = K + 1, C = weightsOnly ? K : K1;   // C: the columns of Z formed
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    out.gram.assign(KK * p.T, 0.0);
    out.cross.assign(static_cast<std::size_t>(K) * p.T, 0.0);
    out.square.assign(p.T, 0.0);
    // A sparse W is used as (W + W')/2 in compressed columns; the diagonal path takes a W with
    // no entry off its diagonal (a sparse one's diagonal gathered).
    const bool sparse = p.sparseW.given();
    SparseStore symmetrised;
    std::vector<double> diagonal;
    const double* weights = p.W;
    bool offDiagonal = false;
    if (sparse) {
        diagonal.assign(M, 0.0);
        for (std::size_t j = 0; j < M; ++j)
            for (std::ptrdiff_t q = p.sparseW.columnStart[j]; q < p.sparseW.columnStart[j + 1]; ++q) {
                if (static_cast<std::size_t>(p.sparseW.rowIndex[q]) == j) diagonal[j] = p.sparseW.values[q];
                else offDiagonal = offDiagonal || p.sparseW.values[q] != 0.0;
            }
        if (offDiagonal) symmetriseSparse(p.sparseW, static_cast<Index>(M), symmetrised);
    }
    const SparseColumns Ws = symmetrised.view();
    const bool dense = sparse ? offDiagonal : p.W != nullptr && !isDiagonal(p.W, M);
    // One thread: the check is a small part of the products, and the team runs them.
    const bool symmetricW = dense && !sparse && isExactlySymmetric(p.W, static_cast<Index>(M));
    const double work = !dense  ? double(N) * K1 * K1
                        : sparse ? 2.0 * double(Ws.nonzeros(static_cast<Index>(M))) * K1 * p.T
                                 : 2.0 * double(M) * double(M) * K1 * p.T;
    const int members = static_cast<int>(std::min<double>(std::max(1.0, work / 2.0e6), threadBudget(threads)));
    // Per member with a dense W: the period's Z (M x K1), W Z and the (K1 x K1) product.
    const std::size_t scratch = paddedToCacheLines(2 * M * K1 + static_cast<std::size_t>(K1) * K1);
    std::vector<double> buffers(dense ? scratch * members : 0);
    std::vector<double> factor(static_cast<std::size_t>(K1), 1.0);   // the residuals: 1
    for (int k = 0; k < K; ++k) factor[k] = p.scaleOf(k);
    auto value = [&](int k, std::size_t n) {
        return (k < K ? p.X[n + N * k] : residualOf(p, N, n, fit)) * factor[k];
    };
    // (W + W')/2 X_t of every period as it is formed, column k of period t at (t K + k) M.
    if (weightedX) weightedX->assign(N * K, 0.0);
    double* const WX = weightedX ? weightedX->data() : nullptr;
    const auto store = [&](std::size_t t, const double* G) {
        double* A = out.gram.data() + KK * t;
        for (int b = 0; b < K; ++b) {
            for (int a = 0; a < K; ++a) A[a + K * b] = a >= b ? G[a + K1 * b] : G[b + K1 * a];
            out.cross[t * K + b] = G[K + K1 * b];
        }
        out.square[t] = G[K + K1 * K];
    };
    if (!dense) {
        // One weight per unit: G_t = sum_i w_i z_it z_it', units in order, read unit by unit
        // over a chunk of periods (contiguous rows).
        const std::size_t chunk = 32, G1 = static_cast<std::size_t>(K1) * K1;
        const std::size_t chunks = (static_cast<std::size_t>(p.T) + chunk - 1) / chunk;
        std::vector<double> sums(G1 * static_cast<std::size_t>(p.T), 0.0);
        const std::size_t rowSize = paddedToCacheLines(K1);
        std::vector<double> rows(rowSize * members);
        Team::run(members, [&](Team& team) {
            double* z = rows.data() + rowSize * team.member();
            team.share(0, static_cast<long long>(chunks), [&](long long c) {
                if (interrupted.stopped()) return;
                const std::size_t t0 = static_cast<std::size_t>(c) * chunk;
                const std::size_t t1 = std::min<std::size_t>(t0 + chunk, p.T);
                for (std::size_t i = 0; i < M; ++i) {
                    const double w = sparse ? diagonal[i] : weights ? weights[i + M * i] : 1.0;
                    for (std::size_t t = t0; t < t1; ++t) {
                        const std::size_t n = i * p.T + t;
                        double* G = sums.data() + G1 * t;
                        for (int k = 0; k < C; ++k) z[k] = value(k, n);
                        for (int k = 0; WX && k < K; ++k) WX[(t * K + k) * M + i] = w * z[k];
                        for (int b = 0; !weightsOnly && b < K1; ++b) {
                            const double wz = w * z[b];
                            for (int a = b; a < K1; ++a) G[a + K1 * b] += z[a] * wz;
                        }
                    }
                }
                for (std::size_t t = t0; !weightsOnly && t < t1; ++t) store(t, sums.data() + G1 * t);
            });
        });
        return;
    }
    Team::run(members, [&](Team& team) {
        double* Z = buffers.data() + scratch * team.member();
        double* WZ = Z + M * C;
        double* G = WZ + M * C;
        team.share(0, p.T, [&](long long task) {
            if (interrupted.stopped()) return;
            const std::size_t t = static_cast<std::size_t>(task);
            for (int k = 0; k < C; ++k)
                for (std::size_t i = 0; i < M; ++i) Z[i + M * k] = value(k, i * p.T + t);
            // (W + W')/2 Z from the stored entries of the symmetrised W, row i of the product
            // from column i of this symmetric matrix (its rows j increasing: the order in which
            // the products by columns would add them). One pass over the entries serves every
            // column of Z.
            for (std::size_t i = 0; sparse && i < M; ++i) {
                for (int k = 0; k < C; ++k) WZ[i + M * k] = 0.0;
                for (std::ptrdiff_t q = Ws.columnStart[i]; q < Ws.columnStart[i + 1]; ++q) {
                    const std::size_t j = static_cast<std::size_t>(Ws.rowIndex[q]);
                    const double w = Ws.values[q];
                    for (int k = 0; k < C; ++k) WZ[i + M * k] += w * Z[j + M * k];
                }
            }
            // A symmetric W: W z by columns of W for every column z of Z, column j of W serving
            // all of them while it is in cache; row i of the product adds W(i, j) z_j for j
            // increasing, as the stored entries of a sparse W do.
            if (!sparse && symmetricW) {
                std::fill(WZ, WZ + M * C, 0.0);
                for (std::size_t j = 0; j < M; ++j) {
                    const double* w = p.W + M * j;
                    for (int k = 0; k < C; ++k) {
                        const double zj = Z[j + M * k];
                        double* u = WZ + M * k;
                        for (std::size_t i = 0; i < M; ++i) u[i] += w[i] * zj;
                    }
                }
            }
            // Otherwise (W + W')/2 z: W z by columns of W, W' z by dot products with them.
            // Column j of W serves all K1 columns while it is in cache (one pass over W a
            // period); each column's sums keep their order.
            if (!sparse && !symmetricW) {
                std::fill(WZ, WZ + M * C, 0.0);
                for (std::size_t j = 0; j < M; ++j) {
                    const double* w = p.W + M * j;
                    for (int k = 0; k < C; ++k) {
                        const double* z = Z + M * k;
                        double* u = WZ + M * k;
                        const double zj = z[j];
                        double transposed = 0.0;
                        for (std::size_t i = 0; i < M; ++i) {
                            u[i] += w[i] * zj;
                            transposed += w[i] * z[i];
                        }
                        u[j] += transposed;
                    }
                }
                for (std::size_t n = 0; n < M * C; ++n) WZ[n] *= 0.5;
            }
            if (WX) std::copy(WZ, WZ + M * K, WX + t * K * M);
            if (weightsOnly) return;
            for (int b = 0; b < K1; ++b)
                for (int a = b; a < K1; ++a) {
                    double s = 0.0;
                    for (std::size_t i = 0; i < M; ++i) s += Z[i + M * a] * WZ[i + M * b];
                    G[a + K1 * b] = s;
                }
            store(t, G);
        });
    });
}

}  // namespace

std::vector<double> unitColumnScales(const PanelData& panel) {
    const std::size_t N = static_cast<std::size_t>(panel.M) * panel.T;
    std::vector<double> scales(static_cast<std::size_t>(panel.K), 1.0);
    bool scaled = false;
    for (int k = 0; k < panel.K; ++k) {
        const double* column = panel.X + N * k;
        double largest = 0.0;
        for (std::size_t n = 0; n < N; ++n) largest = std::fmax(largest, std::fabs(column[n]));
        if (!(largest > 0.0) || !std::isfinite(largest)) continue;
        // 2^-e, e the exponent of the largest entry: 2^1022 at most and 2^-1023 at least (a
        // subnormal factor, exact too); a column of subnormals keeps a factor of 2^1022.
        scales[k] = std::ldexp(1.0, std::max(-1023, std::min(1022, -std::ilogb(largest))));
        scaled = scaled || scales[k] != 1.0;
    }
    if (!scaled) scales.clear();
    return scales;
}

void buildResidualMoments(const PanelData& panel, ResidualMoments& moments, int threads,
                          const InterruptHook& interrupt, std::vector<double>* weightedX) {
    const int M = panel.M, T = panel.T, K = panel.K;
    // The moments (K*K + K + 1 per period) and W X when asked for, before any is taken.
    const std::uint64_t N = std::uint64_t(M) * T, perPeriod = std::uint64_t(K) * K + K + 1;
    checkAllocation((perPeriod * T + (weightedX != nullptr ? N * std::uint64_t(K) : 0)) * sizeof(double));
    moments.M = M;
    moments.T = T;
    moments.K = K;
    moments.offset.assign(K, 0.0);
    // The pooled fit, refined once from its own residuals, so that r is as small as the data's
    // rounding allows.
    std::vector<double> factor;
    const bool fitted = pooledFit(panel, factor, moments.offset);
    if (fitted) refinePooledFit(panel, factor, moments.offset);

    InterruptFlag interrupted(interrupt);
    periodMoments(panel, fitted ? moments.offset.data() : nullptr, threads, interrupted, moments, weightedX);
    interrupted.throwIfStopped();
    double total = 0.0;
    for (double v : moments.square) total += std::fabs(v);

    const double data = byColumns(K, [&](auto passes) { return passes.size(panel, moments.offset.data()); });
    const double rounding = (K + 1.0) * kEps;
    moments.tieTolerance = std::fmax(kSumRounding * K * kEps * total,
                                     rounding * rounding * weightNorm(panel) * data);
}

std::size_t packedMomentRows(int K) {
    return static_cast<std::size_t>(K) * K + K + 1;
}

void packMoments(const ResidualMoments& m, double* out) {
    const std::size_t K = m.K, KK = K * K, rows = packedMomentRows(m.K);
    for (std::size_t t = 0; t < static_cast<std::size_t>(m.T); ++t) {
        double* column = out + rows * t;
        std::copy(m.gram.begin() + KK * t, m.gram.begin() + KK * (t + 1), column);
        std::copy(m.cross.begin() + K * t, m.cross.begin() + K * (t + 1), column + KK);
        column[KK + K] = m.square[t];
    }
    double* last = out + rows * m.T;
    std::fill(last, last + rows, 0.0);
    std::copy(m.offset.begin(), m.offset.end(), last);
    last[K] = m.tieTolerance;
}

void unpackMoments(const double* in, int M, int T, int K, ResidualMoments& m) {
    const std::size_t KK = static_cast<std::size_t>(K) * K, rows = packedMomentRows(K);
    m.M = M;
    m.T = T;
    m.K = K;
    m.gram.resize(KK * T);
    m.cross.resize(static_cast<std::size_t>(K) * T);
    m.square.resize(T);
    for (std::size_t t = 0; t < static_cast<std::size_t>(T); ++t) {
        const double* column = in + rows * t;
        std::copy(column, column + KK, m.gram.begin() + KK * t);
        std::copy(column + KK, column + KK + K, m.cross.begin() + K * t);
        m.square[t] = column[KK + K];
    }
    const double* last = in + rows * T;
    m.offset.assign(last, last + K);
    m.tieTolerance = last[K];
}

void buildWeightedRegressors(const PanelData& panel, std::vector<double>& weightedX, int threads,
                             const InterruptHook& interrupt) {
    ResidualMoments unused;
    InterruptFlag interrupted(interrupt);
    periodMoments(panel, nullptr, threads, interrupted, unused, &weightedX, true);
    interrupted.throwIfStopped();
}

void summarisePeriods(const ResidualMoments& m, PeriodSummary& summary) {
    const int T = m.T, K = m.K;
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    summary.pooled.assign(K, kNaN);
    summary.periodFits.assign(static_cast<std::size_t>(T) * K, kNaN);
    summary.periodSsrSum = 0.0;

    std::vector<double> L(KK), z(K), totalGram(KK, 0.0), totalCross(K, 0.0);
    for (int t = 0; t < T; ++t) {
        const double* A = m.gram.data() + KK * t;
        const double* c = m.cross.data() + static_cast<std::size_t>(K) * t;
        for (std::size_t n = 0; n < KK; ++n) totalGram[n] += A[n];
        for (int k = 0; k < K; ++k) totalCross[k] += c[k];
        L.assign(A, A + KK);
        if (!choleskyScaled(L.data(), K)) continue;
        z.assign(c, c + K);
        forwardSolve(L.data(), K, z.data());
        double explained = 0.0;
        for (int i = 0; i < K; ++i) explained += z[i] * z[i];
        summary.periodSsrSum += std::fmax(m.square[t] - explained, 0.0);
        z.assign(c, c + K);
        choleskySolve(L.data(), K, z.data());
        for (int k = 0; k < K; ++k) summary.periodFits[t + static_cast<std::size_t>(T) * k] = m.offset[k] + z[k];
    }

    // The pooled fit is b0 + delta, delta the fit of the residuals.
    L = totalGram;
    if (T == 0 || !choleskyScaled(L.data(), K)) return;
    std::vector<double> delta = totalCross;
    choleskySolve(L.data(), K, delta.data());
    for (int k = 0; k < K; ++k) summary.pooled[k] = m.offset[k] + delta[k];
}

}  // namespace segments
}  // namespace panelbrk
