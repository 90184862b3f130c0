#include "segments/effects_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <queue>
#include <stdexcept>

#include "numerics/memory_budget.h"
#include "numerics/small_dense.h"
#include "numerics/thread_budget.h"
#include "numerics/thread_pool.h"
#include "segments/segment_engine.h"
#include "segments/team.h"

namespace panelbrk {
namespace segments {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A pivot of the effects' normal matrix at most this share of its diagonal entry counts as
// zero: that direction of the effects is not identified by the periods fitted (a unit not
// observed there, or the level the effects share with time effects), and no cross moment has a
// component along it.
constexpr double kEffectPivot = 1e-10;

// The running sums over periods of every moment: entry t covers periods 0..t-1.
struct RunningSums {
    int M = 0, T = 0, K = 0;
    std::vector<double> A, b, q, C, d, diagonal, periods;
    std::vector<double> commonFactor;           // the factor of the common G
    std::vector<unsigned char> commonSkipped;
};

void checkedResize(std::vector<double>& v, std::size_t n) {
    checkAllocation(static_cast<std::uint64_t>(n) * sizeof(double));
    v.assign(n, 0.0);
}

void runningSum(const double* perPeriod, std::size_t width, int T, std::vector<double>& out) {
    checkedResize(out, width * (T + 1));
    for (int t = 0; t < T; ++t)
        for (std::size_t j = 0; j < width; ++j)
            out[(t + 1) * width + j] = out[t * width + j] + perPeriod[t * width + j];
}

}  // namespace

// In place: B (M x M, column-major) becomes a Cholesky factor of its identified part; a column
// whose pivot fails kEffectPivot is marked skipped and zeroed. With it, solveSemidefinite gives
// one solution of B x = v for every v in B's range.
void factorSemidefinite(double* B, int M, unsigned char* skipped) {
    for (int j = 0; j < M; ++j) {
        const double diagonal = B[j + M * j];
        double pivot = diagonal;
        for (int k = 0; k < j; ++k) pivot -= B[j + M * k] * B[j + M * k];
        skipped[j] = !(pivot > kEffectPivot * diagonal) || !(diagonal > 0.0);
        if (skipped[j]) {
            for (int i = j; i < M; ++i) B[i + M * j] = 0.0;
            continue;
        }
        const double l = std::sqrt(pivot);
        B[j + M * j] = l;
        for (int i = j + 1; i < M; ++i) {
            double s = B[i + M * j];
            for (int k = 0; k < j; ++k) s -= B[i + M * k] * B[j + M * k];
            B[i + M * j] = s / l;
        }
    }
}

void solveSemidefinite(const double* L, const unsigned char* skipped, int M, double* v) {
    for (int i = 0; i < M; ++i) {
        if (skipped[i]) {
            v[i] = 0.0;
            continue;
        }
        double s = v[i];
        for (int k = 0; k < i; ++k) s -= L[i + M * k] * v[k];
        v[i] = s / L[i + M * i];
    }
    for (int i = M - 1; i >= 0; --i) {
        if (skipped[i]) continue;
        double s = v[i];
        for (int k = i + 1; k < M; ++k) s -= L[k + M * i] * v[k];
        v[i] = s / L[i + M * i];
    }
}

namespace {

// B^- over the periods [from, to) of a fit, in the form of the moments.
struct EffectSolver {
    std::vector<double> inverse;      // diagonal form: 1/B_ii (0 where unit i weighs nothing)
    std::vector<double> factor;       // per-period form: the factor of B
    std::vector<unsigned char> skipped;
    double commonScale = 0.0;         // common form: B = (to - from) G
    bool ownFactor = false;           // factor holds a matrix given to factorOwn
    // For a suffix [from, T) in the dense forms, B^- times the running sums of C for t = from..T
    // (M x K each) and B^- (d_T - d_from): each fit of the suffix then costs differences, not
    // solves.
    int first = 0;
    std::vector<double> solvedC, solvedD;

    // B given in full (M x M, column-major), factored in place of this solver's.
    void factorOwn(const std::vector<double>& B, int M) {
        factor = B;
        skipped.resize(M);
        factorSemidefinite(factor.data(), M, skipped.data());
        ownFactor = true;
    }

    void build(const RunningSums& s, int from, int to) {
        const int M = s.M;
        if (!s.diagonal.empty()) {
            inverse.resize(M);
            for (int i = 0; i < M; ++i) {
                const double beta = s.diagonal[to * M + i] - s.diagonal[from * M + i];
                inverse[i] = beta > 0.0 ? 1.0 / beta : 0.0;
            }
        } else if (!s.commonFactor.empty()) {
            commonScale = 1.0 / (to - from);
        } else {
            const std::size_t MM = static_cast<std::size_t>(M) * M;
            factor.resize(MM);
            skipped.resize(M);
            for (std::size_t j = 0; j < MM; ++j) factor[j] = s.periods[to * MM + j] - s.periods[from * MM + j];
            factorSemidefinite(factor.data(), M, skipped.data());
        }
    }

    void precompute(const RunningSums& s, int from) {
        const std::size_t M = s.M, K = s.K, block = M * K;
        first = from;
        solvedC.assign(s.C.begin() + from * block, s.C.begin() + (s.T + 1) * block);
        apply(s, solvedC.data(), static_cast<int>(K * (s.T + 1 - from)));
        solvedD.resize(M);
        for (std::size_t i = 0; i < M; ++i) solvedD[i] = s.d[s.T * M + i] - s.d[from * M + i];
        apply(s, solvedD.data(), 1);
    }

    // v (M x columns) <- B^- v.
    void apply(const RunningSums& s, double* v, int columns) const {
        const int M = s.M;
        for (int c = 0; c < columns; ++c) {
            double* column = v + static_cast<std::size_t>(M) * c;
            if (ownFactor) {
                solveSemidefinite(factor.data(), skipped.data(), M, column);
            } else if (!inverse.empty()) {
                for (int i = 0; i < M; ++i) column[i] *= inverse[i];
            } else if (!s.commonFactor.empty()) {
                solveSemidefinite(s.commonFactor.data(), s.commonSkipped.data(), M, column);
                for (int i = 0; i < M; ++i) column[i] *= commonScale;
            } else {
                solveSemidefinite(factor.data(), skipped.data(), M, column);
            }
        }
    }
};

// Where each coefficient (regime r, column k) goes among the unknowns: the constant columns
// first, then the breaking columns regime by regime.
struct Restriction {
    std::vector<unsigned char> constant;
    int K = 0, constantCount = 0;
    std::vector<int> rank;   // column k's place among the constant or the breaking columns

    Restriction(int columns, const std::vector<unsigned char>& flags) : K(columns) {
        constant.assign(K, 0);
        if (!flags.empty()) constant.assign(flags.begin(), flags.begin() + K);
        rank.resize(K);
        int c = 0, b = 0;
        for (int k = 0; k < K; ++k) rank[k] = constant[k] ? c++ : b++;
        constantCount = c;
    }
    int unknowns(int regimes) const { return constantCount + (K - constantCount) * regimes; }
    int place(int r, int k) const {
        return constant[k] ? rank[k] : constantCount + (K - constantCount) * r + rank[k];
    }
};

// The scratch of one thread's fits.
struct FitWork {
    std::vector<double> Z, Y, H, Hr, g, gr, shifted;
};

// A fit of the regimes starting at starts[0..R-1] (starts[0] = from) up to period `to`, the
// effects shared among them (solver over [from, to)).
struct SharedFit {
    double ssr = 0.0;       // its SSR; NaN when the coefficients are not identified
    double shifted = 0.0;   // with shift: the least of SSR + 2 u'a over the effects a and the
                            // coefficients, u the shift summed over [from, to) (NaN as ssr)
};

// shift (running sums in the layout of RunningSums::d, or nullptr) and scoreShift (running sums
// of K, in the layout of RunningSums::b: the price of coefficients shared by all regimes, or
// nullptr) give the Lagrangian value; coef (K x R, or nullptr) and effects (M, or nullptr)
// receive the fit's coefficients and effects.
SharedFit sharedFit(const RunningSums& s, const EffectSolver& solver, int to, const int* starts, int R,
                    const Restriction& restriction, FitWork& work, const double* shift = nullptr,
                    const double* scoreShift = nullptr, double* coef = nullptr,
                    double* effects = nullptr, const double* solvedShift = nullptr) {
    const int M = s.M, K = s.K, P = K * R;
    const std::size_t rows = static_cast<std::size_t>(M);
    const int from = starts[0];
    const int columns = P + (shift != nullptr ? 2 : 1);
    work.Z.resize(rows * columns);
    work.Y.resize(rows * columns);
    work.H.assign(static_cast<std::size_t>(P) * P, 0.0);
    work.g.resize(P);
    for (int r = 0; r < R; ++r) {
        const int a = starts[r], e = r + 1 < R ? starts[r + 1] : to;
        for (int k = 0; k < K; ++k) {
            double* z = work.Z.data() + rows * (r * K + k);
            const double* hi = s.C.data() + (static_cast<std::size_t>(e) * K + k) * rows;
            const double* lo = s.C.data() + (static_cast<std::size_t>(a) * K + k) * rows;
            for (int i = 0; i < M; ++i) z[i] = hi[i] - lo[i];
            work.g[r * K + k] = s.b[e * K + k] - s.b[a * K + k];
            for (int l = 0; l < K; ++l)
                work.H[(r * K + k) + P * (r * K + l)] = s.A[(e * K + l) * K + k] - s.A[(a * K + l) * K + k];
        }
    }
    double* z = work.Z.data() + rows * P;
    for (int i = 0; i < M; ++i) z[i] = s.d[to * rows + i] - s.d[from * rows + i];
    if (shift != nullptr)
        for (int i = 0; i < M; ++i) z[rows + i] = z[i] - (shift[to * rows + i] - shift[from * rows + i]);
    const double q = s.q[to] - s.q[from];
    if (!solver.solvedC.empty() && to == s.T && from == solver.first &&
        (shift == nullptr || solvedShift != nullptr)) {
        for (int r = 0; r < R; ++r) {
            const int a = starts[r] - from, e = (r + 1 < R ? starts[r + 1] : to) - from;
            for (int k = 0; k < K; ++k) {
                double* y = work.Y.data() + rows * (r * K + k);
                const double* hi = solver.solvedC.data() + (static_cast<std::size_t>(e) * K + k) * rows;
                const double* lo = solver.solvedC.data() + (static_cast<std::size_t>(a) * K + k) * rows;
                for (int i = 0; i < M; ++i) y[i] = hi[i] - lo[i];
            }
        }
        std::copy(solver.solvedD.begin(), solver.solvedD.end(), work.Y.begin() + rows * P);
        if (shift != nullptr)
            for (int i = 0; i < M; ++i) work.Y[rows * (P + 1) + i] = solver.solvedD[i] - solvedShift[i];
    } else {
        std::copy(work.Z.begin(), work.Z.end(), work.Y.begin());
        solver.apply(s, work.Y.data(), columns);
    }
    // The rank-M update: Z' B^- Z.
    double constant[2] = {q, q};
    work.shifted.resize(P);
    std::copy(work.g.begin(), work.g.end(), work.shifted.begin());
    if (scoreShift != nullptr)
        for (int r = 0; r < R; ++r) {
            const int a = starts[r], e = r + 1 < R ? starts[r + 1] : to;
            for (int k = 0; k < K; ++k) work.shifted[r * K + k] -= scoreShift[e * K + k] - scoreShift[a * K + k];
        }
    for (int a = 0; a < columns; ++a) {
        const double* za = work.Z.data() + rows * a;
        for (int c = a; c < columns; ++c) {
            if (a >= P && c != a) continue;   // the two data columns never meet
            const double* yc = work.Y.data() + rows * c;
            double sum = 0.0;
            for (int i = 0; i < M; ++i) sum += za[i] * yc[i];
            if (c < P) {
                work.H[a + P * c] -= sum;
            } else if (a < P) {
                (c == P ? work.g : work.shifted)[a] -= sum;
            } else {
                constant[a - P] -= sum;
            }
        }
    }
    const int Q = restriction.unknowns(R);
    work.Hr.assign(static_cast<std::size_t>(Q) * Q, 0.0);
    work.gr.assign(2 * static_cast<std::size_t>(Q), 0.0);
    for (int a = 0; a < P; ++a) {
        const int pa = restriction.place(a / K, a % K);
        work.gr[pa] += work.g[a];
        work.gr[Q + pa] += work.shifted[a];
        for (int c = 0; c < P; ++c) {
            const double h = c >= a ? work.H[a + P * c] : work.H[c + P * a];
            work.Hr[pa + Q * restriction.place(c / K, c % K)] += h;
        }
    }
    SharedFit fit;
    if (!choleskyScaled(work.Hr.data(), Q)) {
        fit.ssr = fit.shifted = std::numeric_limits<double>::quiet_NaN();
        return fit;
    }
    // gr[0..Q) and gr[Q..2Q) become the solutions; their right-hand sides are kept in g.
    work.g.assign(work.gr.begin(), work.gr.end());
    choleskySolve(work.Hr.data(), Q, work.gr.data());
    double explained = 0.0;
    for (int j = 0; j < Q; ++j) explained += work.g[j] * work.gr[j];
    fit.ssr = std::max(constant[0] - explained, 0.0);
    if (shift != nullptr) {
        choleskySolve(work.Hr.data(), Q, work.gr.data() + Q);
        double shiftedExplained = 0.0;
        for (int j = 0; j < Q; ++j) shiftedExplained += work.g[Q + j] * work.gr[Q + j];
        fit.shifted = constant[1] - shiftedExplained;
    }
    if (coef != nullptr) {
        for (int r = 0; r < R; ++r)
            for (int k = 0; k < K; ++k) coef[k + K * r] = work.gr[restriction.place(r, k)];
    }
    if (effects != nullptr) {
        // a = B^- (d - C b) = Y_d - Y_C b.
        for (int i = 0; i < M; ++i) {
            double v = work.Y[rows * P + i];
            for (int r = 0; r < R; ++r)
                for (int k = 0; k < K; ++k) v -= work.Y[rows * (r * K + k) + i] * coef[k + K * r];
            effects[i] = v;
        }
    }
    return fit;
}

void buildRunningSums(const EffectsMoments& m, RunningSums& s) {
    s.M = m.M;
    s.T = m.T;
    s.K = m.K;
    const std::size_t M = m.M, K = m.K;
    runningSum(m.A, K * K, m.T, s.A);
    runningSum(m.b, K, m.T, s.b);
    runningSum(m.q, 1, m.T, s.q);
    runningSum(m.C, M * K, m.T, s.C);
    runningSum(m.d, M, m.T, s.d);
    if (m.effectDiagonal != nullptr) {
        runningSum(m.effectDiagonal, M, m.T, s.diagonal);
    } else if (m.effectCommon != nullptr) {
        checkedResize(s.commonFactor, M * M);
        std::copy(m.effectCommon, m.effectCommon + M * M, s.commonFactor.begin());
        s.commonSkipped.resize(M);
        factorSemidefinite(s.commonFactor.data(), m.M, s.commonSkipped.data());
    } else {
        runningSum(m.effectPeriods, M * M, m.T, s.periods);
    }
}

constexpr double kSolvedSuffixBytes = 256.0 * 1024 * 1024;

struct Node {
    int parent;       // -1 at the root
    int start;        // the first period of the node's earliest fixed regime (T at the root)
    int remaining;    // regimes still to place before start
    double shared;    // the exact SSR of the fixed regimes, effects shared among them
    double shifted;   // their Lagrangian value with the phase's shift
    double bound;
};

struct Open {
    double bound;
    long long order;  // ties go to the node made first, so the search is deterministic
    int node;
    bool operator>(const Open& o) const { return bound > o.bound || (bound == o.bound && order > o.order); }
};

// The least sum over j segments covering [0, e), at j * (T + 1) + e, and where the last begins.
void segmentProgramme(const std::vector<double>& segment, int T, int h, int regimes,
                      std::vector<double>& best, std::vector<int>& argBest) {
    const int stride = T + 1;
    best.assign(static_cast<std::size_t>(regimes + 1) * stride, kInf);
    argBest.assign(static_cast<std::size_t>(regimes + 1) * stride, 0);
    for (int e = h; e <= T; ++e) best[stride + e] = segment[0 + stride * e];
    for (int j = 2; j <= regimes; ++j) {
        for (int e = j * h; e <= T; ++e) {
            double least = kInf;
            int where = 0;
            for (int s = (j - 1) * h; s <= e - h; ++s) {
                if (!(best[(j - 1) * stride + s] < kInf)) continue;
                const double v = best[(j - 1) * stride + s] + segment[s + stride * e];
                if (v < least) {
                    least = v;
                    where = s;
                }
            }
            best[j * stride + e] = least;
            argBest[j * stride + e] = where;
        }
    }
}

// Everything one search shares between the numbers of breaks: the running sums, every
// segment's SSR with its own effects, the programme over them and the effects' solvers of every
// suffix of the periods.
struct SearchTables {
    RunningSums sums;
    int h = 2, T = 0;
    std::vector<double> segment;              // (T+1) x (T+1): [from + (T+1) to]
    std::vector<double> best;                 // F_j(e) (segmentProgramme)
    std::vector<int> argBest;
    std::vector<EffectSolver> suffix;         // over [s, T)
    // A lower bound on the SSR of the periods before e in j regimes, the effects shared among
    // them.
    double prefixBound(int j, int e) const { return best[static_cast<std::size_t>(j) * (T + 1) + e]; }
};

// Every segment's fit with its own effects: SSR (0 where not identified: still a bound) or,
// with shift, the Lagrangian value (-Inf where not identified), one first period per task.
void segmentTable(const SearchTables& tables, int first, int last, const double* shift,
                  const double* scoreShift, const Restriction& unrestricted, Team& team,
                  InterruptFlag& flag, std::vector<double>& out) {
    const int T = tables.T, h = tables.h, stride = T + 1;
    FitWork work;
    EffectSolver solver;
    team.share(first, last, [&](long long from) {
        if (flag.stopped()) return;
        const int a = static_cast<int>(from);
        for (int e = last > 1 ? a + h : T; e <= T; ++e) {
            solver.build(tables.sums, a, e);
            const SharedFit fit = sharedFit(tables.sums, solver, e, &a, 1, unrestricted, work, shift, scoreShift);
            const double v = shift != nullptr ? fit.shifted : fit.ssr;
            out[a + stride * e] = std::isnan(v) ? (shift != nullptr ? -kInf : 0.0) : v;
        }
    });
}

// The Lagrangian bound of a phase: with the shift u_t = D_t W_t e_t, e_t the residuals of a
// partition's fit with its shared effects (they sum to zero over the periods, by the effects'
// normal equations), the sum over any partition's regimes of min_a [SSR_r(a) + 2 u_r'a] is a
// lower bound on that partition's SSR (the terms u_r'a cancel where a is shared), equal to it
// at the partition the shift came from. Each segment then has its own value, and the programme
// over them bounds every completion of a node as the SSRs with free effects do.
struct Phase {
    std::vector<double> shift;                // running sums of u_t, in the layout of d
    std::vector<double> scoreShift;           // with coefficients shared by all regimes, their
                                              // scores X_t' W_t e_t alike (0 elsewhere): priced
                                              // the same way, since segments free them too
    std::vector<double> segment, best;
    std::vector<int> argBest;
    std::vector<double> solvedShift;          // [s * M]: B_s^- (u summed over [s, T)), where the
                                              // suffix solvers are precomputed
};

// The shifts of the partition with the given breaks.
void buildPhase(const EffectsMoments& m, const SearchTables& tables, const Restriction& restriction,
                const std::vector<int>& breaks, Phase& phase) {
    const int M = m.M, T = m.T, K = m.K, R = static_cast<int>(breaks.size()) + 1;
    std::vector<int> starts(1, 0);
    starts.insert(starts.end(), breaks.begin(), breaks.end());
    std::vector<double> coef(static_cast<std::size_t>(K) * R), effects(M);
    FitWork work;
    sharedFit(tables.sums, tables.suffix[0], T, starts.data(), R, restriction, work, nullptr, nullptr,
              coef.data(), effects.data());
    const std::size_t rows = M;
    phase.shift.assign((T + 1) * rows, 0.0);
    phase.scoreShift.assign(static_cast<std::size_t>(T + 1) * K, 0.0);
    std::vector<double> u(M);
    int r = 0;
    for (int t = 0; t < T; ++t) {
        while (r + 1 < R && t >= starts[r + 1]) ++r;
        const double* C = m.C + static_cast<std::size_t>(t) * M * K;
        for (int i = 0; i < M; ++i) {
            double v = m.d[t * rows + i];
            for (int k = 0; k < K; ++k) v -= C[i + rows * k] * coef[k + K * r];
            u[i] = v;
        }
        // Less G_t a: u_t = d_t - C_t beta_r - G_t a.
        if (m.effectDiagonal != nullptr) {
            for (int i = 0; i < M; ++i) u[i] -= m.effectDiagonal[t * rows + i] * effects[i];
        } else {
            const double* G = m.effectCommon != nullptr ? m.effectCommon : m.effectPeriods + t * rows * rows;
            for (int j = 0; j < M; ++j)
                for (int i = 0; i < M; ++i) u[i] -= G[i + rows * j] * effects[j];
        }
        for (int i = 0; i < M; ++i) phase.shift[(t + 1) * rows + i] = phase.shift[t * rows + i] + u[i];
        // The scores of the shared coefficients: b_t - A_t beta_r - C_t' a.
        for (int k = 0; k < K; ++k) {
            double v = 0.0;
            if (restriction.constant[k]) {
                v = m.b[t * K + k];
                for (int l = 0; l < K; ++l) v -= m.A[static_cast<std::size_t>(t) * K * K + k + K * l] * coef[l + K * r];
                for (int i = 0; i < M; ++i) v -= C[i + rows * k] * effects[i];
            }
            phase.scoreShift[(t + 1) * K + k] = phase.scoreShift[t * K + k] + v;
        }
    }
}

struct Incumbent {
    double ssr = kInf;
    std::vector<int> breaks;
};

// One best-first search for `regimes` regimes with the bound of `phase` beside the plain one
// (phase nullptr: the plain one alone), up to `budget` SSRs. Returns true when the proof closed;
// lowerBound is then or else the least open bound.
bool bestFirst(const SearchTables& tables, const Phase* phase, const Restriction& restriction,
               int regimes, long long budget, double floor, InterruptFlag& flag, Incumbent& best,
               long long& examined, double& lowerBound) {
    const int T = tables.T, h = tables.h, stride = T + 1;
    FitWork work;
    std::vector<Node> nodes;
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    std::vector<int> starts;
    long long order = 0;
    const long long limit = examined + budget;
    const double* shift = phase != nullptr ? phase->shift.data() : nullptr;
    const double* scoreShift = phase != nullptr ? phase->scoreShift.data() : nullptr;
    const bool solved = phase != nullptr && !phase->solvedShift.empty();

    auto suffixStarts = [&](int node, std::vector<int>& out) {
        for (int n = node; n >= 0 && nodes[n].parent >= 0; n = nodes[n].parent) out.push_back(nodes[n].start);
    };
    auto consider = [&](const std::vector<int>& full) {
        const double value = sharedFit(tables.sums, tables.suffix[0], T, full.data(),
                                       static_cast<int>(full.size()), restriction, work).ssr;
        ++examined;
        if (!std::isnan(value) && value < best.ssr) {
            best.ssr = value;
            best.breaks.assign(full.begin() + 1, full.end());
        }
    };
    // The node completed by a programme's best prefix.
    auto dive = [&](int node, const std::vector<int>& argBest) {
        starts.clear();
        int e = nodes[node].start;
        for (int j = nodes[node].remaining; j >= 1; --j) {
            e = argBest[j * stride + e];
            starts.push_back(e);
        }
        std::reverse(starts.begin(), starts.end());
        suffixStarts(node, starts);
        consider(starts);
    };
    auto bound = [&](int j, int e, double shared, double shifted) {
        double b = tables.prefixBound(j, e) + shared;
        if (phase != nullptr) b = std::max(b, phase->best[j * stride + e] + shifted);
        return b;
    };

    nodes.push_back(Node{-1, T, regimes, 0.0, 0.0, bound(regimes, T, 0.0, 0.0)});
    open.push(Open{nodes[0].bound, order++, 0});
    while (!open.empty() && examined < limit) {
        const Open top = open.top();
        if (top.bound >= best.ssr - floor) break;
        open.pop();
        if (flag.stopped()) return false;   // once a node: a node costs up to T fits
        const Node node = nodes[top.node];
        dive(top.node, phase != nullptr ? phase->argBest : tables.argBest);
        const int j = node.remaining, e = node.start;
        if (j == 1) continue;   // its one completion is the dive
        for (int s = (j - 1) * h; s <= e - h; ++s) {
            if (!(tables.best[(j - 1) * stride + s] < kInf)) continue;
            const double segment = tables.segment[s + stride * e];
            const double segmentShifted = phase != nullptr ? phase->segment[s + stride * e] : 0.0;
            if (bound(j - 1, s, segment + node.shared, segmentShifted + node.shifted) >= best.ssr - floor)
                continue;
            starts.clear();
            starts.push_back(s);
            suffixStarts(top.node, starts);
            const SharedFit fit = sharedFit(tables.sums, tables.suffix[s], T, starts.data(),
                                            static_cast<int>(starts.size()), restriction, work, shift,
                                            scoreShift, nullptr, nullptr,
                                            solved ? phase->solvedShift.data() + static_cast<std::size_t>(s) * tables.sums.M
                                                   : nullptr);
            ++examined;
            // Where the fixed regimes are not identified, their parts still bound them.
            const double shared = std::isnan(fit.ssr) ? segment + node.shared : fit.ssr;
            const double shifted = std::isnan(fit.shifted) ? segmentShifted + node.shifted : fit.shifted;
            const double b = std::max(bound(j - 1, s, shared, shifted), node.bound);
            if (b >= best.ssr - floor) continue;
            nodes.push_back(Node{top.node, s, j - 1, shared, shifted, b});
            open.push(Open{b, order++, static_cast<int>(nodes.size()) - 1});
        }
    }
    const bool closed = open.empty() || open.top().bound >= best.ssr - floor;
    lowerBound = open.empty() ? best.ssr : std::min(best.ssr, open.top().bound);
    return closed;
}

// The search for `regimes` regimes: the plain bound from the programme's best partition, then
// phases of the Lagrangian bound from the best partition found so far, a new phase whenever a
// phase's share of the budget ends with a better partition than its shift came from.
void searchOne(const EffectsMoments& m, const SearchTables& tables,
               const EffectsSearchSettings& settings, const Restriction& restriction, int regimes,
               Team& team, InterruptFlag& flag, double& bestSsr, std::vector<int>& bestBreaks,
               double& lowerBound, long long& examined, bool& exact) {
    const int T = tables.T;
    examined = 0;
    Incumbent best;
    lowerBound = kInf;
    exact = true;
    if (!(tables.best[static_cast<std::size_t>(regimes) * (T + 1) + T] < kInf)) {
        bestSsr = kInf;
        bestBreaks.clear();
        return;
    }
    // A first incumbent: the plain search's first steps.
    const long long first = std::min<long long>(settings.budget, 4LL * T);
    double bound = -kInf;
    exact = bestFirst(tables, nullptr, restriction, regimes, first, settings.ssrFloor, flag, best,
                      examined, bound);
    // Every search from the root bounds the optimum: the best of them is kept.
    lowerBound = bound;
    const Restriction unrestricted(m.K, {});
    Phase phase;
    const int kPhases = 4;
    for (int p = 0; !exact && p < kPhases && examined < settings.budget && std::isfinite(best.ssr); ++p) {
        const std::vector<int> from = best.breaks;
        buildPhase(m, tables, restriction, from, phase);
        phase.solvedShift.clear();
        if (!tables.suffix[0].solvedC.empty()) {
            const std::size_t M = m.M;
            phase.solvedShift.resize(T * M);
            for (int s = 0; s < T; ++s) {
                for (std::size_t i = 0; i < M; ++i)
                    phase.solvedShift[s * M + i] = phase.shift[T * M + i] - phase.shift[s * M + i];
                tables.suffix[s].apply(tables.sums, phase.solvedShift.data() + s * M, 1);
            }
        }
        phase.segment.assign(static_cast<std::size_t>(T + 1) * (T + 1), 0.0);
        segmentTable(tables, 0, T, phase.shift.data(), phase.scoreShift.data(), unrestricted, team, flag,
                     phase.segment);
        segmentProgramme(phase.segment, T, tables.h, regimes, phase.best, phase.argBest);
        const long long left = settings.budget - examined;
        const long long share = p + 1 < kPhases ? std::max<long long>(left / 2, 1) : left;
        exact = bestFirst(tables, &phase, restriction, regimes, share, settings.ssrFloor, flag, best,
                          examined, bound);
        lowerBound = std::max(lowerBound, bound);
        if (!exact && best.breaks == from && p + 1 < kPhases) {
            // The shift is already the best partition's: the rest of the budget goes to it.
            exact = bestFirst(tables, &phase, restriction, regimes, settings.budget - examined,
                              settings.ssrFloor, flag, best, examined, bound);
            lowerBound = std::max(lowerBound, bound);
            break;
        }
    }
    bestSsr = best.ssr;
    bestBreaks = best.breaks;
    lowerBound = std::min(lowerBound, best.ssr);
}

}  // namespace

std::vector<double> effectsPartitionSsr(const EffectsMoments& moments,
                                        const std::vector<std::vector<int>>& partitions,
                                        const std::vector<unsigned char>& constant) {
    RunningSums sums;
    buildRunningSums(moments, sums);
    EffectSolver solver;
    solver.build(sums, 0, moments.T);
    const Restriction restriction(moments.K, constant);
    std::vector<double> ssr;
    std::vector<int> starts;
    FitWork work;
    for (const std::vector<int>& breaks : partitions) {
        starts.assign(1, 0);
        starts.insert(starts.end(), breaks.begin(), breaks.end());
        const double v = sharedFit(sums, solver, moments.T, starts.data(), static_cast<int>(starts.size()),
                                   restriction, work).ssr;
        ssr.push_back(std::isnan(v) ? kInf : v);
    }
    return ssr;
}

void searchEffectsPartitions(const EffectsMoments& moments, const EffectsSearchSettings& settings,
                             EffectsSearchResult& result) {
    const int T = moments.T, h = std::max(1, settings.minRegimeLength);
    const int count = std::max(0, std::min(settings.maxBreaks, T / h - 1)) + 1;
    const int stride = T + 1;
    InterruptFlag flag(settings.interrupt);
    // Threads where the work repays them: each segment's fit is about M (K+2)^2 / 2 flops.
    const double segmentFlops = 0.5 * T * T * double(moments.M) * (moments.K + 2) * (moments.K + 2) / 2.0;
    const int threads = static_cast<int>(std::min<double>(std::max(1.0, segmentFlops / kWorkPerThread),
                                                          threadBudget(settings.threads)));
    SearchTables tables;
    tables.T = T;
    tables.h = h;
    buildRunningSums(moments, tables.sums);
    const Restriction restriction(moments.K, settings.constant);
    const Restriction unrestricted(moments.K, {});

    checkedResize(tables.segment, static_cast<std::size_t>(stride) * stride);
    tables.suffix.resize(T);
    // In the dense forms each suffix's solves are done once, where they fit in the memory set
    // aside for them.
    const double solvedBytes = 0.5 * stride * stride * double(moments.M) * moments.K * sizeof(double);
    const bool precomputed = moments.effectDiagonal == nullptr && solvedBytes <= kSolvedSuffixBytes;
    std::vector<int> every(T);
    for (int t = 0; t < T; ++t) every[t] = t;
    Team::run(threads, [&](Team& team) {
        // Without breaks only the whole sample is needed.
        segmentTable(tables, 0, count > 1 ? T : 1, nullptr, nullptr, unrestricted, team, flag, tables.segment);
        team.share(0, T, [&](long long s) {
            tables.suffix[s].build(tables.sums, static_cast<int>(s), T);
            if (precomputed) tables.suffix[s].precompute(tables.sums, static_cast<int>(s));
        });
    });
    flag.throwIfStopped();
    // Every period its own regime, the effects shared: a model that nests every partition's.
    double nested = 0.0;
    if (count > 1) {
        FitWork work;
        const double v = sharedFit(tables.sums, tables.suffix[0], T, every.data(), T, restriction, work).ssr;
        if (!std::isnan(v)) nested = v;
    }
    segmentProgramme(tables.segment, T, h, count, tables.best, tables.argBest);

    // A bound on every admissible partition: the programme over regimes of h to 2h-1 periods
    // (each refines every admissible partition) and the fit nesting them all.
    result.finestBound = 0.0;
    if (count > 1) {
        std::vector<double> finest(stride, kInf);
        finest[0] = 0.0;
        for (int e = h; e <= T; ++e)
            for (int s = std::max(0, e - 2 * h + 1); s <= e - h; ++s)
                finest[e] = std::min(finest[e], finest[s] + tables.segment[s + stride * e]);
        result.finestBound = std::max(finest[T], nested);
    }

    result.ssr.assign(count, kInf);
    result.breaks.assign(count, {});
    result.lowerBound.assign(count, kInf);
    result.examined.assign(count, 0);
    result.exact.assign(count, 1);
    // The largest numbers of breaks cost the most: they go first. Each phase's segment table is
    // the member's own work.
    Team::run(std::min(threads, count), [&](Team& team) {
        team.share(0, count, [&](long long task) {
            const int m = count - 1 - static_cast<int>(task);
            double ssr = kInf, bound = kInf;
            long long examined = 0;
            bool exact = true;
            Team::run(1, [&](Team& alone) {
                searchOne(moments, tables, settings, restriction, m + 1, alone, flag, ssr,
                          result.breaks[m], bound, examined, exact);
            });
            (void)team;
            result.ssr[m] = ssr;
            result.lowerBound[m] = bound;
            result.examined[m] = examined;
            result.exact[m] = exact;
        });
    });
    flag.throwIfStopped();
}

}  // namespace segments
}  // namespace panelbrk
