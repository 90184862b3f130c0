/*
 * Turns a recipe of sizes, noise and planted breaks into a complete estimation problem: data,
 * weighting matrix, break weights and a zero starting point. One generator feeds the true
 * coefficient path first, then the regressors and errors, so the order of draws is part of what a
 * seed means. The finished data are fitted period by period and the changes between neighbouring
 * fits become the break weights, so that step has to come last.
 */
#include "panel_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace panelbrk {
namespace bench {

namespace {

// splitmix64: tiny, well mixed, and identical everywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The shift keeps 53 bits, as many as a double's significand holds, so the product is exact
    // and at most 1 - 2^-53; with more bits, rounding could return 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    // The cosine half is returned and the sine half waits in spare_ for the next call, so one
    // extra draw anywhere shifts every later value. A zero u1 is redrawn because its logarithm is
    // infinite.
    double normal() {  // Box-Muller, both halves used
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        double u1 = uniform();
        while (u1 <= 0.0) u1 = uniform();
        const double u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        spare_ = r * std::sin(6.283185307179586 * u2);
        haveSpare_ = true;
        return r * std::cos(6.283185307179586 * u2);
    }

private:
    std::uint64_t state_;
    double spare_ = 0.0;
    bool haveSpare_ = false;
};

// Ordinary least squares of one period, by Gaussian elimination with partial pivoting on the
// K x K normal equations; only feeds the break weights, so plain accuracy is enough.
std::vector<double> periodFit(const Panel& p, int t) {
    const int M = p.recipe.M, T = p.recipe.T, K = p.recipe.K;
    const std::size_t MT = static_cast<std::size_t>(M) * T;
    // Row r holds X'X in columns 0..K-1 and X'y in column K, so row operations carry the
    // right-hand side along.
    std::vector<double> a(static_cast<std::size_t>(K) * (K + 1), 0.0);  // row-major, augmented
    for (int i = 0; i < M; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * T + t;
        for (int r = 0; r < K; ++r) {
            const double xr = p.X[row + MT * r];
            for (int c = 0; c < K; ++c) a[r * (K + 1) + c] += xr * p.X[row + MT * c];
            a[r * (K + 1) + K] += xr * p.y[row];
        }
    }
    for (int col = 0; col < K; ++col) {
        int best = col;
        for (int r = col + 1; r < K; ++r)
            if (std::fabs(a[r * (K + 1) + col]) > std::fabs(a[best * (K + 1) + col])) best = r;
        for (int c = 0; c <= K; ++c) std::swap(a[col * (K + 1) + c], a[best * (K + 1) + c]);
        // Clears the column above the pivot as well as below it, so the matrix ends diagonal and
        // needs no back substitution. The pivot row is already zero left of col, hence the inner
        // loop's start.
        for (int r = 0; r < K; ++r) {
            if (r == col) continue;
            const double f = a[r * (K + 1) + col] / a[col * (K + 1) + col];
            for (int c = col; c <= K; ++c) a[r * (K + 1) + c] -= f * a[col * (K + 1) + c];
        }
    }
    std::vector<double> b(K);
    // An exactly zero pivot gives a non-finite coefficient here, which generatePanel turns into
    // the capped weight.
    for (int r = 0; r < K; ++r) b[r] = a[r * (K + 1) + K] / a[r * (K + 1) + r];
    return b;
}

}  // namespace

const char* weightName(WeightKind kind) { return kind == WeightKind::dense ? "dense" : "banded"; }

// Resets the recipe to its defaults before looking at the name, so earlier settings are lost even
// when the name is unknown. Seed, noise, jump and breaks keep those defaults for each named panel.
bool standardPanel(const std::string& name, PanelRecipe& recipe) {
    recipe = PanelRecipe{};
    recipe.name = name;
    if (name == "tables") {
        recipe.M = 1000, recipe.T = 40, recipe.K = 4, recipe.weights = WeightKind::dense, recipe.lambda = 0.03;
    } else if (name == "sweeps") {
        recipe.M = 50, recipe.T = 300, recipe.K = 3, recipe.weights = WeightKind::banded, recipe.lambda = 0.05;
    } else if (name == "both") {
        recipe.M = 200, recipe.T = 100, recipe.K = 5, recipe.weights = WeightKind::dense, recipe.lambda = 0.03;
    } else {
        return false;
    }
    return true;
}

Panel generatePanel(const PanelRecipe& recipe) {
    if (recipe.M < 1 || recipe.T < 1 || recipe.K < 1 || recipe.M < recipe.K)
        throw std::invalid_argument("need M >= K >= 1 and T >= 1");
    Panel p;
    p.recipe = recipe;
    const int M = recipe.M, T = recipe.T, K = recipe.K;
    const std::size_t MT = static_cast<std::size_t>(M) * T;
    Rng rng(recipe.seed);

    // Piecewise-constant path: breaks spread evenly, each a jump of the stated size in a random
    // direction, so every segment is long enough to be estimated.
    const int breaks = std::max(0, std::min(recipe.breaks, (T - 1) / 4));
    // T = 100 with 3 breaks gives periods 25, 50 and 75; for T = 10 the cap lowers 3 to 2 and they
    // fall at 3 and 6.
    for (int b = 1; b <= breaks; ++b) p.breakPeriods.push_back(static_cast<int>(
        static_cast<long long>(T) * b / (breaks + 1)));
    p.beta.assign(static_cast<std::size_t>(T) * K, 0.0);
    std::vector<double> current(K);
    for (int k = 0; k < K; ++k) current[k] = rng.normal();
    std::size_t nextBreak = 0;
    for (int t = 0; t < T; ++t) {
        if (nextBreak < p.breakPeriods.size() && p.breakPeriods[nextBreak] == t) {
            // Dividing a normal vector by its length leaves a uniformly random direction, so the
            // jump has size recipe.jump whatever K is.
            std::vector<double> dir(K);
            double norm = 0.0;
            for (int k = 0; k < K; ++k) {
                dir[k] = rng.normal();
                norm += dir[k] * dir[k];
            }
            norm = std::sqrt(norm);
            for (int k = 0; k < K; ++k) current[k] += recipe.jump * dir[k] / norm;
            ++nextBreak;
        }
        for (int k = 0; k < K; ++k) p.beta[t + static_cast<std::size_t>(T) * k] = current[k];
    }

    p.X.resize(MT * K);
    p.y.resize(MT);
    for (int i = 0; i < M; ++i)
        for (int t = 0; t < T; ++t) {
            const std::size_t row = static_cast<std::size_t>(i) * T + t;
            double fit = 0.0;
            for (int k = 0; k < K; ++k) {
                const double x = rng.normal();
                p.X[row + MT * k] = x;
                fit += x * p.beta[t + static_cast<std::size_t>(T) * k];
            }
            p.y[row] = fit + recipe.noise * rng.normal();
        }

    // W: dense is the AR(1) correlation rho^|i-j| (SPD for |rho| < 1); banded is a pentadiagonal,
    // strictly diagonally dominant matrix (SPD). Both exactly symmetric, O(M^2) to fill.
    p.W.assign(static_cast<std::size_t>(M) * M, 0.0);
    if (recipe.weights == WeightKind::dense) {
        const double rho = 0.5;
        // Halving is exact in binary until it underflows to zero past d = 1074, so a W with M =
        // 4000 has exact zeros in its far corners.
        std::vector<double> powers(M);
        powers[0] = 1.0;
        for (int d = 1; d < M; ++d) powers[d] = powers[d - 1] * rho;
        for (int c = 0; c < M; ++c)
            for (int r = 0; r < M; ++r) p.W[r + static_cast<std::size_t>(M) * c] = powers[std::abs(r - c)];
    } else {
        // The off-diagonal entries of a row sum to at most 2 * (0.3 + 0.1) = 0.8, below the
        // diagonal 1.0.
        const double band[3] = {1.0, 0.3, 0.1};
        for (int c = 0; c < M; ++c)
            for (int d = -2; d <= 2; ++d) {
                const int r = c + d;
                if (r >= 0 && r < M) p.W[r + static_cast<std::size_t>(M) * c] = band[std::abs(d)];
            }
    }

    // Adaptive weights from the change of per-period least-squares fits; capped so that a
    // vanishing change gives a large finite weight rather than infinity.
    const double kWeightCap = 1e6;
    p.w.assign(T > 1 ? T - 1 : 0, 0.0);
    std::vector<double> previous = periodFit(p, 0);
    for (int j = 1; j < T; ++j) {
        std::vector<double> fit = periodFit(p, j);
        double norm = 0.0;
        for (int k = 0; k < K; ++k) norm += (fit[k] - previous[k]) * (fit[k] - previous[k]);
        norm = std::sqrt(norm);
        // A norm of 0.5 gives weight 2. Without the isfinite test an infinite norm would give
        // weight 0 and leave that break unpenalised.
        p.w[j - 1] = (std::isfinite(norm) && norm > 1.0 / kWeightCap) ? 1.0 / norm : kWeightCap;
        previous.swap(fit);
    }
    p.theta0.assign(static_cast<std::size_t>(T) * K, 0.0);
    return p;
}

}  // namespace bench
}  // namespace panelbrk
