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

// B^- over the periods [from, to) of a fit, in the form of the moments.
struct EffectSolver {
    std::vector<double> inverse;      // diagonal form: 1/B_ii (0 where unit i weighs nothing)
    std::vector<double> factor;       // per-period form: the factor of B
    std::vector<unsigned char> skipped;
    double commonScale = 0.0;         // common form: B = (to - from) G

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

    // v (M x columns) <- B^- v.
    void apply(const RunningSums& s, double* v, int columns) const {
        const int M = s.M;
        for (int c = 0; c < columns; ++c) {
            double* column = v + static_cast<std::size_t>(M) * c;
            if (!inverse.empty()) {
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
    std::vector<double> Z, Y, H, Hr, g, gr;
};

// The exact SSR of the regimes starting at starts[0..R-1] (starts[0] = from) up to period `to`,
// with effects shared among them (solver over [from, to)); NaN when the coefficients are not
// identified.
double sharedSsr(const RunningSums& s, const EffectSolver& solver, int to, const int* starts, int R,
                 const Restriction& restriction, FitWork& work) {
    const int M = s.M, K = s.K, P = K * R;
    const std::size_t rows = static_cast<std::size_t>(M);
    const int from = starts[0];
    work.Z.resize(rows * (P + 1));
    work.Y.resize(rows * (P + 1));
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
    double constant = s.q[to] - s.q[from];
    std::copy(work.Z.begin(), work.Z.end(), work.Y.begin());
    solver.apply(s, work.Y.data(), P + 1);
    // The rank-M update: Z' B^- Z.
    for (int a = 0; a <= P; ++a) {
        const double* za = work.Z.data() + rows * a;
        for (int c = a; c <= P; ++c) {
            const double* yc = work.Y.data() + rows * c;
            double sum = 0.0;
            for (int i = 0; i < M; ++i) sum += za[i] * yc[i];
            if (c < P) {
                work.H[a + P * c] -= sum;
            } else if (a < P) {
                work.g[a] -= sum;
            } else {
                constant -= sum;
            }
        }
    }
    const int Q = restriction.unknowns(R);
    work.Hr.assign(static_cast<std::size_t>(Q) * Q, 0.0);
    work.gr.assign(Q, 0.0);
    for (int a = 0; a < P; ++a) {
        const int pa = restriction.place(a / K, a % K);
        work.gr[pa] += work.g[a];
        for (int c = 0; c < P; ++c) {
            const double h = c >= a ? work.H[a + P * c] : work.H[c + P * a];
            const int pc = restriction.place(c / K, c % K);
            work.Hr[pa + Q * pc] += h;
        }
    }
    std::copy(work.gr.begin(), work.gr.end(), work.g.begin());
    if (!choleskyScaled(work.Hr.data(), Q)) return std::numeric_limits<double>::quiet_NaN();
    choleskySolve(work.Hr.data(), Q, work.gr.data());
    double explained = 0.0;
    for (int j = 0; j < Q; ++j) explained += work.g[j] * work.gr[j];
    const double ssr = constant - explained;
    return std::isnan(ssr) ? ssr : std::max(ssr, 0.0);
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

struct Node {
    int parent;       // -1 at the root
    int start;        // the first period of the node's earliest fixed regime (T at the root)
    int remaining;    // regimes still to place before start
    double shared;    // the exact SSR of the fixed regimes, effects shared among them
    double bound;
};

struct Open {
    double bound;
    long long order;  // ties go to the node made first, so the search is deterministic
    int node;
    bool operator>(const Open& o) const { return bound > o.bound || (bound == o.bound && order > o.order); }
};

// Everything one search shares between the numbers of breaks: the running sums, every
// segment's SSR with its own effects, the programme over them and the effects' solvers of every
// suffix of the periods.
struct SearchTables {
    RunningSums sums;
    int h = 2, T = 0, most = 1;               // most: regimes of the largest m searched
    std::vector<double> segment;              // (T+1) x (T+1): [from + (T+1) to]
    std::vector<double> best;                 // F_j(e) at j * (T+1) + e
    std::vector<int> argBest;                 // its last segment's first period
    std::vector<EffectSolver> suffix;         // over [s, T)
    std::vector<double> nested;               // [e]: periods before e, each its own regime, the
                                              // effects shared (0 where not identified)
    // A lower bound on the SSR of the periods before e in j regimes, the effects shared among
    // them: both relaxations hold.
    double prefixBound(int j, int e) const {
        return std::max(best[static_cast<std::size_t>(j) * (T + 1) + e], nested[e]);
    }
};

void searchOne(const SearchTables& tables, const EffectsSearchSettings& settings,
               const Restriction& restriction, int regimes, InterruptFlag& flag,
               double& bestSsr, std::vector<int>& bestBreaks, double& lowerBound,
               long long& examined, bool& exact) {
    const int T = tables.T, h = tables.h;
    const int stride = T + 1;
    FitWork work;
    std::vector<Node> nodes;
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    std::vector<int> starts;
    long long order = 0;
    examined = 0;
    bestSsr = kInf;
    bestBreaks.clear();
    const double floor = settings.ssrFloor;

    auto suffixStarts = [&](int node, std::vector<int>& out) {
        for (int n = node; n >= 0 && nodes[n].parent >= 0; n = nodes[n].parent) out.push_back(nodes[n].start);
    };
    auto consider = [&](const std::vector<int>& full) {
        const double value = sharedSsr(tables.sums, tables.suffix[0], T, full.data(),
                                       static_cast<int>(full.size()), restriction, work);
        ++examined;
        if (!std::isnan(value) && value < bestSsr) {
            bestSsr = value;
            bestBreaks.assign(full.begin() + 1, full.end());
        }
    };
    // The node completed by the programme's best prefix.
    auto dive = [&](int node) {
        starts.clear();
        int e = nodes[node].start;
        for (int j = nodes[node].remaining; j >= 1; --j) {
            e = tables.argBest[j * stride + e];
            starts.push_back(e);
        }
        std::reverse(starts.begin(), starts.end());
        suffixStarts(node, starts);
        consider(starts);
    };

    if (!(tables.best[regimes * stride + T] < kInf)) {
        lowerBound = kInf;
        exact = true;
        return;
    }
    nodes.push_back(Node{-1, T, regimes, 0.0, tables.prefixBound(regimes, T)});
    open.push(Open{nodes[0].bound, order++, 0});
    long long pops = 0;
    while (!open.empty() && examined < settings.budget) {
        const Open top = open.top();
        if (top.bound >= bestSsr - floor) break;
        open.pop();
        if ((++pops & 63) == 0 && flag.stopped()) return;
        const Node node = nodes[top.node];
        dive(top.node);
        const int j = node.remaining, e = node.start;
        if (j == 1) continue;   // its one completion is the dive
        for (int s = (j - 1) * h; s <= e - h; ++s) {
            if (!(tables.best[(j - 1) * stride + s] < kInf)) continue;
            const double prefix = tables.prefixBound(j - 1, s);
            const double segment = tables.segment[s + stride * e];
            if (prefix + segment + node.shared >= bestSsr - floor) continue;
            starts.clear();
            starts.push_back(s);
            suffixStarts(top.node, starts);
            double shared = sharedSsr(tables.sums, tables.suffix[s], T, starts.data(),
                                      static_cast<int>(starts.size()), restriction, work);
            ++examined;
            if (std::isnan(shared)) shared = segment + node.shared;   // still a lower bound
            const double bound = std::max(prefix + shared, node.bound);
            if (bound >= bestSsr - floor) continue;
            nodes.push_back(Node{top.node, s, j - 1, shared, bound});
            open.push(Open{bound, order++, static_cast<int>(nodes.size()) - 1});
        }
    }
    exact = open.empty() || open.top().bound >= bestSsr - floor;
    lowerBound = open.empty() ? bestSsr : std::min(bestSsr, open.top().bound);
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
        const double v = sharedSsr(sums, solver, moments.T, starts.data(), static_cast<int>(starts.size()),
                                   restriction, work);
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
    SearchTables tables;
    tables.T = T;
    tables.h = h;
    tables.most = count;
    buildRunningSums(moments, tables.sums);
    const Restriction restriction(moments.K, settings.constant);
    const Restriction unrestricted(moments.K, {});

    // Every segment's SSR with its own effects and coefficients (0 where they are not
    // identified: still a lower bound), one row of first periods per task.
    checkedResize(tables.segment, static_cast<std::size_t>(stride) * stride);
    Team::run(settings.threads, [&](Team& team) {
        FitWork work;
        EffectSolver solver;
        // Without breaks only the whole sample is needed.
        team.share(0, count > 1 ? T : 1, [&](long long from) {
            if (flag.stopped()) return;
            const int a = static_cast<int>(from);
            for (int e = count > 1 ? a + h : T; e <= T; ++e) {
                solver.build(tables.sums, a, e);
                const double ssr = sharedSsr(tables.sums, solver, e, &a, 1, unrestricted, work);
                tables.segment[a + stride * e] = std::isnan(ssr) ? 0.0 : ssr;
            }
        });
    });
    flag.throwIfStopped();

    // F_j(e): the least sum over j segments covering [0, e).
    tables.best.assign(static_cast<std::size_t>(count + 1) * stride, kInf);
    tables.argBest.assign(static_cast<std::size_t>(count + 1) * stride, 0);
    for (int e = h; e <= T; ++e) tables.best[stride + e] = tables.segment[0 + stride * e];
    for (int j = 2; j <= count; ++j) {
        for (int e = j * h; e <= T; ++e) {
            double least = kInf;
            int where = 0;
            for (int s = (j - 1) * h; s <= e - h; ++s) {
                const double v = tables.best[(j - 1) * stride + s] + tables.segment[s + stride * e];
                if (v < least) {
                    least = v;
                    where = s;
                }
            }
            tables.best[j * stride + e] = least;
            tables.argBest[j * stride + e] = where;
        }
    }
    result.finestBound = 0.0;
    if (count > 1) {
        std::vector<double> finest(stride, kInf);
        finest[0] = 0.0;
        for (int e = h; e <= T; ++e)
            for (int s = std::max(0, e - 2 * h + 1); s <= e - h; ++s)
                finest[e] = std::min(finest[e], finest[s] + tables.segment[s + stride * e]);
        result.finestBound = finest[T];
    }
    tables.suffix.resize(T);
    for (int s = 0; s < T; ++s) tables.suffix[s].build(tables.sums, s, T);
    // Every period its own regime, the effects shared: a model that nests every partition's,
    // for each prefix of the periods.
    tables.nested.assign(stride, 0.0);
    if (count > 1) {
        std::vector<int> every(T);
        for (int t = 0; t < T; ++t) every[t] = t;
        Team::run(settings.threads, [&](Team& team) {
            FitWork work;
            EffectSolver solver;
            team.share(1, T + 1, [&](long long end) {
                if (flag.stopped()) return;
                const int e = static_cast<int>(end);
                solver.build(tables.sums, 0, e);
                const double v = sharedSsr(tables.sums, solver, e, every.data(), e, restriction, work);
                tables.nested[e] = std::isnan(v) ? 0.0 : v;
            });
        });
        flag.throwIfStopped();
        result.finestBound = std::max(result.finestBound, tables.nested[T]);
    }

    result.ssr.assign(count, kInf);
    result.breaks.assign(count, {});
    result.lowerBound.assign(count, kInf);
    result.examined.assign(count, 0);
    result.exact.assign(count, 1);
    // The largest numbers of breaks cost the most: they go first.
    Team::run(settings.threads, [&](Team& team) {
        team.share(0, count, [&](long long task) {
            const int m = count - 1 - static_cast<int>(task);
            double ssr = kInf, bound = kInf;
            long long examined = 0;
            bool exact = true;
            searchOne(tables, settings, restriction, m + 1, flag, ssr, result.breaks[m], bound,
                      examined, exact);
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
