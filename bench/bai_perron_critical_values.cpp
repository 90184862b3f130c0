// Simulates the asymptotic critical values of the sup-F tests for structural breaks (Bai and
// Perron 1998, Econometrica 66:47-78; 2003, J. Appl. Econometrics 18:1-22) and writes them as the
// toolbox function bai_perron_critical_values.m.
//
// Under the null of no break, the sup-F statistic for m breaks in q coefficients, with regimes of
// at least a share eps of the sample, converges to
//   sup over partitions 0 < l_1 < ... < l_m < 1 (l_j - l_{j-1} >= eps) of
//   ( sum_{j=1..m+1} |W(l_j) - W(l_{j-1})|^2 / (l_j - l_{j-1}) - |W(1)|^2 ) / m,
// W a q-vector of independent standard Brownian motions: the Wald statistic of equal
// coefficients across the m + 1 regimes divided by m, the scale of the published tables. W is simulated on a grid of n steps;
// the supremum over partitions is an exact dynamic programme over the grid (the sum of segment
// values is maximised, one pass for every m). The segment values for q coefficients are those
// for q - 1 plus the q-th motion's, so one draw of 10 motions serves every q.
//
// Tests tabulated (levels 0.50, 0.25, 0.10, 0.05, 0.025, 0.01, 0.001):
//   sup         supF(m), m = 1..5
//   udmax       max over m = 1..mMax of supF(m), mMax = 1..5
//   sequential  supF(l+1 | l), l = 0..4: the largest of l+1 independent supF(1) statistics, so its
//               critical value at level a is the supF(1) quantile at (1 - a)^(1/(l+1))
// A combination that eps does not allow (m + 1 regimes of eps > 1) is NaN.
//
// Usage: panelbrk_bai_perron_critical_values [replications [grid [seed]]] > bai_perron_critical_values.m
// Replications run on up to 8 threads; each has its own generator seeded from (seed, index),
// so the table does not depend on the thread count.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxCoefficients = 10;
constexpr int kMaxBreaks = 5;
constexpr double kTrimmings[] = {0.05, 0.10, 0.15, 0.20, 0.25};
constexpr int kTrimmingCount = 5;
// The levels 0.10, 0.05 and 0.01 are the critical values reported; the others let a p-value be
// interpolated between them.
constexpr double kLevels[] = {0.50, 0.25, 0.10, 0.05, 0.025, 0.01, 0.001};
constexpr int kLevelCount = 7;

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// supF(m) for every (q, eps, m) of one draw, at index (q-1, eps, m-1).
struct Draw {
    double supF[kMaxCoefficients][kTrimmingCount][kMaxBreaks];
};

class Simulator {
public:
    explicit Simulator(int grid)
        : n_(grid), cumulative_((grid + 1) * kMaxCoefficients), value_((grid + 1) * (grid + 1)),
          best_(grid + 1), next_(grid + 1) {}

    void draw(std::uint64_t seed, Draw& out) {
        std::mt19937_64 generator(seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        for (int k = 0; k < kMaxCoefficients; ++k) {
            cumulative_[k] = 0.0;
        }
        for (int t = 1; t <= n_; ++t) {
            for (int k = 0; k < kMaxCoefficients; ++k) {
                cumulative_[t * kMaxCoefficients + k] =
                    cumulative_[(t - 1) * kMaxCoefficients + k] + normal(generator);
            }
        }
        std::fill(value_.begin(), value_.end(), 0.0);
        for (int q = 1; q <= kMaxCoefficients; ++q) {
            const int k = q - 1;
            for (int s = 0; s < n_; ++s) {
                const double start = cumulative_[s * kMaxCoefficients + k];
                double* row = &value_[s * (n_ + 1)];
                for (int e = s + 1; e <= n_; ++e) {
                    const double d = cumulative_[e * kMaxCoefficients + k] - start;
                    row[e] += d * d / (e - s);
                }
            }
            for (int i = 0; i < kTrimmingCount; ++i) {
                maximise(q, i, out);
            }
        }
    }

private:
    double value(int s, int e) const { return value_[s * (n_ + 1) + e]; }

    void maximise(int q, int trimmingIndex, Draw& out) {
        const int h = static_cast<int>(std::lround(kTrimmings[trimmingIndex] * n_));
        const double none = value(0, n_);
        const double minusInf = -HUGE_VAL;
        // best_[e]: the largest sum over partitions of 0..e into j segments of at least h steps.
        for (int e = 0; e <= n_; ++e) {
            best_[e] = e >= h ? value(0, e) : minusInf;
        }
        for (int m = 1; m <= kMaxBreaks; ++m) {
            const int segments = m + 1;
            if (segments * h > n_) {
                out.supF[q - 1][trimmingIndex][m - 1] = NAN;
                continue;
            }
            for (int e = 0; e <= n_; ++e) {
                double best = minusInf;
                for (int s = m * h; s <= e - h; ++s) {
                    best = std::max(best, best_[s] + value(s, e));
                }
                next_[e] = best;
            }
            best_.swap(next_);
            out.supF[q - 1][trimmingIndex][m - 1] = (best_[n_] - none) / m;
        }
    }

    int n_;
    std::vector<double> cumulative_;   // (n+1) x 10, row t: the motions after t steps
    std::vector<double> value_;        // (n+1) x (n+1): segment s..e's value for the current q
    std::vector<double> best_, next_;
};

double quantile(std::vector<double> sample, double p) {
    std::sort(sample.begin(), sample.end());
    const double position = p * (sample.size() - 1);
    const std::size_t below = static_cast<std::size_t>(position);
    const double weight = position - below;
    if (below + 1 >= sample.size()) {
        return sample.back();
    }
    return sample[below] * (1.0 - weight) + sample[below + 1] * weight;
}

}  // namespace

int main(int argc, char** argv) {
    const int replications = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int grid = argc > 2 ? std::atoi(argv[2]) : 2000;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20260101ULL;
    if (replications < 100 || grid < 40) {
        std::fprintf(stderr, "usage: %s [replications >= 100 [grid >= 40 [seed]]]\n", argv[0]);
        return 1;
    }
    std::vector<Draw> draws(replications);
    // At most 8 threads: the machine is shared.
    const int threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::thread> pool;
    for (int w = 0; w < threads; ++w) {
        pool.emplace_back([&, w] {
            Simulator simulator(grid);
            for (int r = w; r < replications; r += threads) {
                simulator.draw(splitmix64(seed ^ splitmix64(static_cast<std::uint64_t>(r))), draws[r]);
            }
        });
    }
    for (auto& worker : pool) {
        worker.join();
    }

    std::printf("function table = bai_perron_critical_values()\n");
    std::printf("  %% Asymptotic critical values of the sup-F tests for breaks (Bai and Perron 1998, 2003),\n");
    std::printf("  %% simulated by bench/bai_perron_critical_values.cpp (%d replications, Brownian motions\n", replications);
    std::printf("  %% on a grid of %d steps, seed %llu); regenerate with scripts/generate_critical_values.sh.\n", grid,
                static_cast<unsigned long long>(seed));
    std::printf("  %% Columns: test (1 sup: supF(m); 2 udmax: max over 1..m of supF; 3 sequential:\n");
    std::printf("  %% supF(m | m-1)), q (breaking coefficients), eps (least regime share), m, and the critical\n");
    std::printf("  %% values at the levels 0.50, 0.25, 0.10, 0.05, 0.025, 0.01, 0.001. NaN where m + 1 regimes\n");
    std::printf("  %% of eps do not fit.\n");
    std::printf("  table = [\n");
    std::vector<double> sample(replications);
    for (int test = 1; test <= 3; ++test) {
        for (int q = 1; q <= kMaxCoefficients; ++q) {
            for (int i = 0; i < kTrimmingCount; ++i) {
                for (int m = 1; m <= kMaxBreaks; ++m) {
                    double values[kLevelCount];
                    bool possible = (m + 1) * kTrimmings[i] <= 1.0 + 1e-12;
                    for (int r = 0; r < replications; ++r) {
                        const auto& d = draws[r].supF[q - 1][i];
                        if (test == 1) {
                            sample[r] = d[m - 1];
                        } else if (test == 2) {
                            double largest = d[0];
                            for (int j = 1; j < m; ++j) {
                                largest = std::max(largest, d[j]);
                            }
                            sample[r] = largest;
                        } else {
                            sample[r] = d[0];
                        }
                    }
                    if (test == 3) {
                        possible = m * kTrimmings[i] <= 1.0 + 1e-12;
                    }
                    for (int l = 0; l < kLevelCount; ++l) {
                        double p = 1.0 - kLevels[l];
                        if (test == 3) {
                            p = std::pow(p, 1.0 / m);
                        }
                        values[l] = possible ? quantile(sample, p) : NAN;
                    }
                    std::printf("    %d %2d %.2f %d", test, q, kTrimmings[i], m);
                    for (double v : values) {
                        if (std::isnan(v)) {
                            std::printf("   NaN");
                        } else {
                            std::printf(" %6.2f", v);
                        }
                    }
                    std::printf("\n");
                }
            }
        }
    }
    std::printf("  ];\n");
    std::printf("end\n");
    return 0;
}
