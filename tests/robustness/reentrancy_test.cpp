// The estimator keeps no state: eight threads estimating at once give the bits of the same calls
// made one after another, whether each thread has its own panel or all read the same one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace panelbrk {
namespace {

using testing::Panel;
using testing::WeightShape;

std::vector<double> thetaOf(const Panel& p) { return testing::estimate(p).theta; }

// Eight panels of different shapes; the last is large enough for the tables to use threads of
// their own, and two of them have penalised rows that go through the line search.
std::vector<Panel> eightPanels() {
    struct Shape {
        int M, T, K;
        WeightShape weights;
        double lambda;
    };
    const Shape shapes[] = {{5, 12, 2, WeightShape::spd, 0.02},
                            {8, 20, 3, WeightShape::banded, 0.005},
                            {3, 30, 1, WeightShape::identity, 0.05},
                            {12, 9, 4, WeightShape::nonSymmetric, 0.01},
                            {1, 40, 2, WeightShape::identity, 0.0},
                            {20, 6, 5, WeightShape::spd, 0.1},
                            {0, 5, 2, WeightShape::identity, 0.02},
                            {300, 30, 3, WeightShape::spd, 0.02}};
    std::vector<Panel> panels;
    std::uint64_t seed = 100;
    for (const Shape& s : shapes) {
        Panel p = testing::randomPanel(s.M, s.T, s.K, seed++, s.weights);
        p.lambda = s.lambda;
        panels.push_back(p);
    }
    return panels;
}

// Runs call(i) for i = 0..7 on eight threads released together, rounds times each.
template <class Call>
void onEightThreads(int rounds, Call call) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < 8) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) call(i, r);
        });
    }
    for (std::thread& t : threads) t.join();
}

TEST(Reentrancy, EightThreadsOnTheirOwnPanelsGiveTheSequentialBits) {
    const std::vector<Panel> panels = eightPanels();
    std::vector<std::vector<double>> sequential;
    for (const Panel& p : panels) sequential.push_back(thetaOf(p));

    const int rounds = 3;
    std::vector<std::vector<std::vector<double>>> concurrent(8, std::vector<std::vector<double>>(rounds));
    onEightThreads(rounds, [&](int i, int r) { concurrent[i][r] = thetaOf(panels[i]); });

    const std::vector<Panel> untouched = eightPanels();
    for (int i = 0; i < 8; ++i) {
        for (int r = 0; r < rounds; ++r) {
            EXPECT_TRUE(testing::sameBits(concurrent[i][r], sequential[i])) << "panel " << i << " round " << r;
        }
        EXPECT_TRUE(testing::sameBits(panels[i].X, untouched[i].X) && testing::sameBits(panels[i].y, untouched[i].y) &&
                    testing::sameBits(panels[i].W, untouched[i].W) &&
                    testing::sameBits(panels[i].theta0, untouched[i].theta0))
            << "panel " << i << " inputs changed";
    }
}

TEST(Reentrancy, EightThreadsReadingOnePanelGiveTheSequentialBits) {
    Panel p = testing::randomPanel(10, 16, 3, 7, WeightShape::spd);
    p.lambda = 0.01;
    for (double& v : p.theta0) v = 0.05;
    const std::vector<double> sequential = thetaOf(p);
    std::vector<std::vector<double>> concurrent(8);
    onEightThreads(1, [&](int i, int) { concurrent[i] = thetaOf(p); });
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(testing::sameBits(concurrent[i], sequential)) << "thread " << i;
}

}  // namespace
}  // namespace panelbrk
