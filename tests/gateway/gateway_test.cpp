// The gateway through the stand-in host: good calls give the estimator's bits, bad calls get
// their identifier, and no call leaks, changes an input or misuses the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "gateway/result_checks.h"
#include "standin_host.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/checked_call.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_support.h"

namespace {

using panelbrk::testing::HostArguments;
using panelbrk::testing::Panel;
using panelbrk::testing::randomPanel;
using panelbrk::testing::sameBits;
using standin::ArrayClass;

// The expected result, worked out without the gateway or the host. It has to be taken from the
// panel as adjusted, so that both sides see the same data.
std::vector<double> thetaOf(const Panel& p) { return panelbrk::testing::estimate(p).theta; }

// What a call did, with the heap blocks and host arrays it left behind.
struct CheckedCall : panelbrk::testing::CallRecord {
    // True when the call returned an array in its first output, even if no output was asked for.
    bool hasResult = false;
    std::vector<mwSize> dims;
    // The elements in the host's order, column by column, T to a column.
    std::vector<double> result;
    std::vector<standin::Warning> warnings;
};

// Makes one call and records how it ended, what it returned and what it left. nrhs is separate
// from the number of arrays in args, so a call can pass the first seven of eight. failAtNew is the
// number of the heap allocation to fail, counted from 1; 0 fails none.
CheckedCall checkedCall(int nlhs, const HostArguments& args, int nrhs = 8, long failAtNew = 0) {
    CheckedCall c;
    // Room for everything copied out below, so that copying allocates nothing.
    c.identifier.reserve(256);
    c.message.reserve(4096);
    c.dims.reserve(8);
    // Holds 65536 doubles. A test whose T x K result is larger would make the vector grow during
    // the copy, and that block would be counted as left behind by the call.
    c.result.reserve(1 << 16);
    const std::vector<const mxArray*> inputs = args.pointers();
    // Opened after the reserves and the list of pointers, so that their blocks are there before
    // the call and are not charged to it. It gets the inputs so that they can be checked for
    // changes.
    panelbrk::testing::CallLedger ledger(inputs);
    {
        // The outcome lives in this inner block, so its own strings and lists are gone before the
        // leftovers are counted below.
        standin::CallOutcome outcome = panelbrk::testing::callCountingAllocations(
            nlhs, nrhs, inputs.data(), failAtNew, c.newCalls);
        panelbrk::testing::recordEnding(outcome, c);
        // Held by c.warnings, not left behind by the call.
        const long blocksBeforeCopy = panelbrk::allocations::liveBlocks();
        // Unlike the other members, the warnings hold strings whose blocks cannot be reserved
        // beforehand. The blocks counted before and after the copy give the difference: if it adds
        // three, the ledger is told to allow three.
        c.warnings = outcome.warnings;
        ledger.keepBlocks(panelbrk::allocations::liveBlocks() - blocksBeforeCopy);
        // Looked at whatever nlhs is, because a call with no output requested may still return its
        // result.
        if (outcome.outputs[0] != nullptr) {
            c.hasResult = true;
            // Copied through a temporary and then assigned into the reserved room, so the
            // temporary's block is released at the end of this branch and c gains none.
            const std::vector<mwSize> dims = standin::dimensions(outcome.outputs[0]);
            c.dims.assign(dims.begin(), dims.end());
            const std::vector<double> values = standin::doubleValues(outcome.outputs[0]);
            c.result.assign(values.begin(), values.end());
        }
        // The returned arrays belong to the caller. They are destroyed here, after their contents
        // are copied and before the count, or each good call would seem to leak its result.
        standin::destroyOutputs(outcome);
    }
    // Must come after the block above has closed and before c is returned, while the ledger still
    // stands.
    panelbrk::testing::recordLeftovers(ledger, c);
    return c;
}

// Adds to the shared checks that the host had no array to take back: the gateway has to free what
// it made itself and may not leave that to the host's clean-up after an error.
void expectCleanCall(const CheckedCall& c) {
    panelbrk::testing::expectNothingLeft(c);
    EXPECT_EQ(c.arraysReclaimed, 0u);
}

// ---------------------------------------------------------------------------------------------
// Calls that must succeed: result T x K with the bits of the C++ API.

struct GoodCall {
    const char* name;
    int M, T, K;
    int nlhs = 1;
    // Changes the panel itself, so the expected result changes with it.
    std::function<void(Panel&)> adjustData = {};      // before the arrays are made
    // Changes just the host arrays, so the result must stay that of the unchanged panel.
    std::function<void(HostArguments&)> adjustCall = {};  // after: other shapes of the same data
    int nrhs = 8;
    // The identifiers expected, in the order raised; empty means that a warning fails the case.
    std::vector<std::string> warnings = {};
};

// Keeps order and repeats, so a warning shown twice does not pass for one shown once.
std::vector<std::string> identifiersOf(const std::vector<standin::Warning>& warnings) {
    std::vector<std::string> out;
    for (const standin::Warning& w : warnings) out.push_back(w.identifier);
    return out;
}

TEST(GatewayGoodCalls, GiveTheEstimatorsBitsAndLeaveNothingBehind) {
    // A panel of T periods has a w of T - 1 rows, so with one period w is empty, and 0x1, 0x0 and
    // 0x3 must all be taken. Passing nullptr for an adjustment gives an empty function, which the
    // loop skips. The case with nine inputs has to raise nrhs as well as append an array, since
    // nrhs does not follow the arguments.
    const GoodCall calls[] = {
        {"random panel", 5, 6, 2},
        {"three regressors", 4, 8, 3},
        {"no output requested: result still returned", 3, 5, 2, 0},
        {"ninth input ignored", 3, 5, 2, 1, nullptr,
         [](HostArguments& a) { a.append(standin::createArray(ArrayClass::Cell, {1, 1})); }, 9},
        {"y as a row vector", 3, 4, 2, 1, nullptr,
         [](HostArguments& a) {
             // 3 units by 4 periods make the 12 elements. The old array is read in full before
             // replace is entered, so it does not matter what replace does with it.
             a.replace(0, standin::createMatrix(1, 12, standin::doubleValues(a[0])));
         }},
        {"one period, w 0x1", 6, 1, 2},
        {"one period, w 0x0", 6, 1, 2, 1, nullptr,
         [](HostArguments& a) { a.replace(5, standin::createMatrix(0, 0, {})); }},
        {"one period, w 0x3", 6, 1, 2, 1, nullptr,
         [](HostArguments& a) { a.replace(5, standin::createMatrix(0, 3, {})); }},
        {"empty panel M = 0: a NaN result, and a warning", 0, 4, 2, 1, nullptr, nullptr, 8,
         {"panelbrk:nonFinite"}},
        {"no regressors K = 0", 3, 4, 0},
        {"tol >= 1: zeros", 3, 4, 2, 1, [](Panel& p) { p.tol = 1.0; }},
        {"lambda large: breaks vanish", 4, 5, 2, 1, [](Panel& p) { p.lambda = 1e6; }},
    };
    unsigned seed = 1;
    for (const GoodCall& call : calls) {
        SCOPED_TRACE(call.name);
        // Each case has a seed of its own, fixed by its place in the table: inserting a case
        // changes the data of those after it.
        Panel panel = randomPanel(call.M, call.T, call.K, seed++);
        // Has to come before HostArguments is built, because the arrays are made from the panel at
        // that point.
        if (call.adjustData) call.adjustData(panel);
        HostArguments args(panel);
        if (call.adjustCall) call.adjustCall(args);
        const CheckedCall c = checkedCall(call.nlhs, args, call.nrhs);
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        ASSERT_TRUE(c.hasResult);
        // Holds for empty results too: with K = 0 and T = 4 the result must be 4 x 0 and not 0 x
        // 0.
        EXPECT_EQ(c.dims, (std::vector<mwSize>{mwSize(call.T), mwSize(call.K)}));
        EXPECT_TRUE(sameBits(c.result, thetaOf(panel)));
        // The result is the one array the gateway may create; a temporary host array would be
        // counted here even if it were freed.
        EXPECT_EQ(c.hostAllocations, 1u);
        EXPECT_EQ(identifiersOf(c.warnings), call.warnings);
        expectCleanCall(c);
    }
}

// ---------------------------------------------------------------------------------------------
// Warnings: each says what happened and what to do, can be turned off or into an error, and
// never changes a bit of the result.

const char* const kWarningIdentifiers[] = {"panelbrk:notConverged", "panelbrk:notSymmetric",
                                           "panelbrk:nonFinite"};

struct WarningCase {
    const char* name;
    std::function<void(Panel&)> adjust;
    std::vector<std::string> warnings;     // identifiers in the order raised
    // Looked for in the first warning only, so a case with two warnings can check just the text of
    // the one raised first.
    std::vector<std::string> messageParts;  // in the first warning's message
};

void setAllWarnings(standin::WarningMode mode) {
    // Covers the identifiers in the list above and no others. A new warning must be added there,
    // or the silenced calls below would still show it.
    for (const char* id : kWarningIdentifiers) standin::setWarningMode(id, mode);
}

TEST(GatewayWarnings, SayWhenTheResultCannotBeTrustedAndChangeNoBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Divides each row by its own sum, which makes a symmetric W lose its symmetry unless the row
    // sums are equal. The rows (2, 1) and (1, 1) become (2/3, 1/3) and (1/2, 1/2), so the two
    // off-diagonal elements now differ. The sum is finished before the row is changed.
    const auto rowNormalise = [](Panel& p) {
        for (int r = 0; r < p.M; ++r) {
            double sum = 0.0;
            for (int c = 0; c < p.M; ++c) sum += p.W[r + p.M * c];
            for (int c = 0; c < p.M; ++c) p.W[r + p.M * c] /= sum;
        }
    };
    // The last cases rest on the range of a double. Factors of 1e-300 make squares near 1e-600,
    // which become zero, and factors of 1e160 make squares near 1e320, beyond the largest double
    // of about 1.8e308. An asymmetry of 1e-15 must pass as rounding, so the symmetry check needs a
    // tolerance. Cases with empty lists are as important as the rest: they fix when the gateway
    // must stay silent.
    const WarningCase cases[] = {
        {"converged on a symmetric W: nothing to say", [](Panel&) {}, {}, {}},
        {"sweep limit reached", [](Panel& p) { p.tol = 1e-14; p.maxSweeps = 3; },
         {"panelbrk:notConverged"}, {"maxSweeps = 3", "tol = 1e-14", "Raise maxSweeps"}},
        {"negative tol asks for exactly maxSweeps sweeps", [](Panel& p) { p.tol = -1; p.maxSweeps = 4; },
         {}, {}},
        {"tol >= 1: no sweep, zeros as documented", [](Panel& p) { p.tol = 1; }, {}, {}},
        {"row-normalised W", rowNormalise, {"panelbrk:notSymmetric"}, {"W (input 3)", "(W + W')/2"}},
        {"asymmetry at rounding level", [](Panel& p) { p.W[1] *= 1.0 + 1e-15; }, {}, {}},
        {"row-normalised W and the sweep limit",
         [&](Panel& p) { rowNormalise(p); p.tol = 1e-14; p.maxSweeps = 2; },
         {"panelbrk:notSymmetric", "panelbrk:notConverged"}, {}},
        {"NaN in y", [&](Panel& p) { p.y[2] = nan; }, {"panelbrk:nonFinite"},
         {"y (input 1)", "element 3 is NaN", "impute"}},
        {"Inf in X", [&](Panel& p) { p.X[p.M * p.T + 4] = inf; }, {"panelbrk:nonFinite"},
         {"X (input 2)", "element (5, 2) is Inf"}},
        {"NaN in W: not called asymmetric", [&](Panel& p) { p.W[1] = nan; }, {"panelbrk:nonFinite"},
         {"W (input 3)", "element (2, 1) is NaN"}},
        {"-Inf in Theta0", [&](Panel& p) { p.theta0[3] = -inf; }, {"panelbrk:nonFinite"},
         {"Theta0 (input 5)", "-Inf"}},
        {"NaN in Theta0's first row: a finite result, but the sweeps stop at once",
         [&](Panel& p) { p.theta0[0] = nan; }, {"panelbrk:nonFinite"}, {"Theta0 (input 5)"}},
        {"Inf in Theta0's first row: replaced by the first sweep, no harm",
         [&](Panel& p) { p.theta0[0] = inf; }, {}, {}},
        {"NaN in X with tol >= 1: the documented zeros, nothing estimated",
         [&](Panel& p) { p.X[3] = nan; p.tol = 1; }, {}, {}},
        // The two columns' moments are then equal bit for bit, so the solve meets an exact zero
        // pivot. (A duplicate whose moments round differently can give a finite split of the
        // coefficients instead, which no warning reports.)
        {"the intercept twice",
         [](Panel& p) { std::fill(p.X.begin(), p.X.end(), 1.0); },
         {"panelbrk:nonFinite"}, {"Theta holds NaN or Inf", "duplicated regressor"}},
        {"NaN lambda", [&](Panel& p) { p.lambda = nan; }, {"panelbrk:nonFinite"}, {"lambda"}},
        // NaN from finite data that W causes is blamed on W, not on the regressors.
        {"W zero", [](Panel& p) { std::fill(p.W.begin(), p.W.end(), 0.0); },
         {"panelbrk:nonFinite"}, {"W is zero"}},
        {"W indefinite", [](Panel& p) {
             std::fill(p.W.begin(), p.W.end(), 0.0);
             // A diagonal matrix has its diagonal as eigenvalues, here -3 once and 1 four times,
             // so W is indefinite without being zero or singular.
             for (int i = 0; i < p.M; ++i) p.W[i + p.M * i] = i == 0 ? -3.0 : 1.0;
         }, {"panelbrk:nonFinite"}, {"W is indefinite", "positive semidefinite"}},
        {"regressors whose squares underflow",
         [](Panel& p) { for (double& x : p.X) x *= 1e-300; },
         {"panelbrk:nonFinite"}, {"underflow", "Rescale the columns of X"}},
        {"moments that overflow", [](Panel& p) { for (double& x : p.X) x *= 1e160; },
         {"panelbrk:nonFinite"}, {"overflow", "Rescale y and the columns of X"}},
    };
    unsigned seed = 40;
    for (const WarningCase& w : cases) {
        SCOPED_TRACE(w.name);
        // All cases have M = 5, T = 8 and K = 2, and the positions named in the messages depend on
        // it. X has 40 rows, so X[44] is row 5 of column 2, y[2] is element 3, and W[1] is row 2
        // of column 1.
        Panel panel = randomPanel(5, 8, 2, seed++);
        w.adjust(panel);
        const std::vector<double> expected = thetaOf(panel);
        HostArguments args(panel);

        const CheckedCall shown = checkedCall(1, args);
        ASSERT_FALSE(shown.raised) << shown.identifier << ": " << shown.message;
        // Many of these results hold NaN, which == never finds equal to itself, hence a comparison
        // of bits.
        EXPECT_TRUE(sameBits(shown.result, expected));
        EXPECT_EQ(identifiersOf(shown.warnings), w.warnings);
        for (const std::string& part : w.messageParts) {
            // Guards the index below: without a warning there is no element 0 to read.
            ASSERT_FALSE(shown.warnings.empty());
            EXPECT_NE(shown.warnings[0].message.find(part), std::string::npos)
                << shown.warnings[0].message;
        }
        expectCleanCall(shown);

        // The same arguments are used for all three calls, so the only thing that differs between
        // them is how the host treats warnings.
        setAllWarnings(standin::WarningMode::off);
        const CheckedCall silenced = checkedCall(1, args);
        // Reset straight after the call, so that a failing check cannot carry the mode into the
        // next case.
        standin::resetWarningModes();
        EXPECT_TRUE(silenced.warnings.empty());
        EXPECT_TRUE(sameBits(silenced.result, expected));
        expectCleanCall(silenced);

        // warning('error', id): the first warning raises; before the result exists nothing is
        // left, after it the host takes back the result it was handed.
        if (w.warnings.empty()) continue;
        // Only the first identifier is made an error. In the case with two warnings, notSymmetric
        // raises and the call ends before notConverged is reached.
        standin::setWarningMode(w.warnings[0], standin::WarningMode::error);
        const CheckedCall raised = checkedCall(1, args);
        standin::resetWarningModes();
        EXPECT_TRUE(raised.raised);
        EXPECT_EQ(raised.identifier, w.warnings[0]);
        EXPECT_FALSE(raised.hasResult);
        EXPECT_LE(raised.arraysReclaimed, 1u);
        // The checks are written out because expectCleanCall would insist on no reclaimed array,
        // while one is allowed here.
        EXPECT_EQ(raised.leakedBlocks, 0);
        EXPECT_EQ(raised.leakedArrays, 0);
        EXPECT_EQ(raised.misuse, 0) << standin::lastHostMisuse();
        EXPECT_TRUE(raised.inputsUnchanged);
    }
}

// Ctrl-C between sweeps: panelbrk:interrupted with everything freed and no result; a later
// poll than the call makes leaves its bits alone.
TEST(GatewayInterrupts, CtrlCBetweenSweepsLeavesWithItsOwnErrorAndNothingBehind) {
    Panel panel = randomPanel(5, 8, 2, 77);
    panel.tol = -1;  // exactly maxSweeps sweeps
    // Fifty sweeps give 49 polls, one between each pair of neighbouring sweeps.
    panel.maxSweeps = 50;
    const std::vector<double> expected = thetaOf(panel);
    HostArguments args(panel);
    // 49 is the last poll the call makes and 50 is one that never comes, so the two sides of the
    // boundary are both tried.
    for (std::size_t at : {1, 2, 10, 49, 50}) {
        SCOPED_TRACE(at);
        standin::requestInterrupt(at);
        const CheckedCall c = checkedCall(1, args);
        // Read before the request is withdrawn. An interrupt at poll 10 ends the call there, so
        // the count is 10; with 50 the call runs through and the count stays at 49.
        const std::size_t polls = standin::interruptPolls();
        standin::requestInterrupt(0);
        // Polled before every sweep after the first: 49 times.
        EXPECT_EQ(polls, std::min<std::size_t>(at, 49));
        if (at > 49) {
            ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
            EXPECT_TRUE(sameBits(c.result, expected));
        } else {
            ASSERT_TRUE(c.raised);
            EXPECT_EQ(c.identifier, "panelbrk:interrupted") << c.message;
            EXPECT_FALSE(c.hasResult);
            // The count is unsigned, so this asks for exactly zero: the gateway frees the result
            // itself before it raises the error.
            EXPECT_LE(c.arraysReclaimed, 0u);
        }
        // Checked for interrupted and finished calls alike, since neither may leave anything.
        EXPECT_EQ(c.leakedBlocks, 0);
        EXPECT_EQ(c.leakedArrays, 0);
        EXPECT_EQ(c.misuse, 0) << standin::lastHostMisuse();
    }
}

// The cause a NaN result is traced to, from each kind of W and X that makes the moments
// singular: W's own faults are W's, the regressors' the regressors'.
TEST(GatewayWarnings, SingularMomentsAreTracedToWOrToTheRegressors) {
    using panelbrk::gateway::SingularCause;
    struct Case {
        const char* name;
        std::function<void(Panel&)> adjust;
        SingularCause cause;
    };
    // Fills the first M*T elements, which is the first column; the second keeps its random values.
    const auto intercept = [](Panel& p) {
        for (int r = 0; r < p.M * p.T; ++r) p.X[static_cast<std::size_t>(r)] = 1.0;
    };
    const Case cases[] = {
        {"a symmetric positive definite W", [](Panel&) {}, SingularCause::unknown},
        {"W zero", [](Panel& p) { std::fill(p.W.begin(), p.W.end(), 0.0); }, SingularCause::zeroW},
        {"a centring W with an intercept",
         [&](Panel& p) {
             intercept(p);
             // This is the identity less 1/M everywhere: with M = 6 the diagonal is 5/6 and the
             // rest -1/6. Each row sums to zero, so W times the intercept column vanishes and the
             // moments are singular, although the regressors themselves are not collinear.
             for (int r = 0; r < p.M; ++r)
                 for (int c = 0; c < p.M; ++c)
                     p.W[static_cast<std::size_t>(r + p.M * c)] = (r == c) - 1.0 / p.M;
         },
         SingularCause::singularW},
        {"a rank-1 W",
         [](Panel& p) {
             // W is v v' with v = (1, ..., 6). A period's moment matrix X'WX is then the product
             // of one vector with itself and has rank one at most, too little for two regressors.
             for (int r = 0; r < p.M; ++r)
                 for (int c = 0; c < p.M; ++c)
                     p.W[static_cast<std::size_t>(r + p.M * c)] = (r + 1.0) * (c + 1.0);
         },
         SingularCause::singularW},
        {"W with a negative eigenvalue",
         [](Panel& p) {
             // The diagonal is -5 followed by ones, so W has one negative eigenvalue and none that
             // is zero.
             std::fill(p.W.begin(), p.W.end(), 0.0);
             for (int i = 0; i < p.M; ++i) p.W[static_cast<std::size_t>(i + p.M * i)] = i == 0 ? -5.0 : 1.0;
         },
         SingularCause::indefiniteW},
        {"a duplicated regressor",
         [](Panel& p) {
             // R is the length of a column, 30 here. The first column is copied onto the second,
             // and the two ranges meet at R without overlapping.
             const std::size_t R = static_cast<std::size_t>(p.M) * p.T;
             std::copy(p.X.begin(), p.X.begin() + R, p.X.begin() + R);
         },
         SingularCause::collinear},
        {"regressors near the smallest double", [](Panel& p) { for (double& x : p.X) x *= 1e-300; },
         SingularCause::underflow},
        {"regressors near the largest double", [](Panel& p) { for (double& x : p.X) x *= 1e200; },
         SingularCause::overflow},
    };
    unsigned seed = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // K must be 2 for the table: the duplicated regressor needs a second column to write to,
        // and a rank-1 W would not be singular for a single regressor.
        Panel p = randomPanel(6, 5, 2, seed++);
        c.adjust(p);
        EXPECT_EQ(panelbrk::gateway::diagnoseSingularMoments(p.X.data(), p.W.data(), p.M, p.T, p.K)
                      .cause,
                  c.cause);
    }
}

// ---------------------------------------------------------------------------------------------
// Calls that must be refused: each breaks exactly one rule.

const mwSize kIntMax = static_cast<mwSize>(std::numeric_limits<int>::max());

struct BadCall {
    const char* name;
    const char* identifier;
    // Each part must appear in the message; an empty list checks the identifier alone.
    std::vector<std::string> messageParts;
    std::function<void(HostArguments&)> spoil;
    int nlhs = 1;
    int nrhs = 8;
    // With these sizes a correct call has y 12x1, X 12x2, W 3x3, Theta0 4x2 and w 3x1, and the
    // expected messages quote them. A case that gives its own M, T and K changes the panel before
    // spoil is applied.
    int M = 3, T = 4, K = 2;
};

// The cases that use this ask for the size the argument should have, so that the class is the only
// thing wrong with it.
mxArray* ofClass(ArrayClass c, mwSize rows = 1, mwSize cols = 1) {
    return standin::createArray(c, {rows, cols});
}

TEST(GatewayBadCalls, RaiseTheirIdentifierBeforeCreatingAnything) {
    const auto none = [](HostArguments&) {};
    // T is read from w as its rows plus one, which explains whom the messages blame. A w of 2 rows
    // means T = 3, so the 12 rows of X give 4 units and the 3x3 W no longer fits. A w of 4 rows
    // means T = 5, which does not divide 12, so X is blamed. An empty w means T = 1 and 12 units,
    // and W is blamed again. Where two rules are broken, as with seven inputs and two outputs, the
    // case fixes which check comes first.
    const BadCall calls[] = {
        {"seven inputs", "MATLAB:mxsetdimensions:minrhs",
         {"panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps)", "given 7"}, none, 1, 7},
        {"no inputs", "MATLAB:mxsetdimensions:minrhs", {"given 0"}, none, 1, 0},
        {"seven inputs and two outputs: the input count wins", "MATLAB:mxsetdimensions:minrhs",
         {}, none, 2, 7},
        {"two outputs", "MATLAB:mxsetdimensions:maxlhs", {"Too many output arguments."}, none, 2},

        {"complex y", "panelbrk:notRealDouble", {"y (input 1)", "double (complex)"},
         [](HostArguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {12, 1}, true)); }},
        {"sparse X", "panelbrk:notRealDouble", {"X (input 2)", "double (sparse)"},
         [](HostArguments& a) { a.replace(1, standin::createSparse(12, 2, 3)); }},
        {"int32 W", "panelbrk:notRealDouble", {"W (input 3)", "int32"},
         [](HostArguments& a) { a.replace(2, ofClass(ArrayClass::Int32, 3, 3)); }},
        {"logical lambda", "panelbrk:notRealDouble", {"lambda (input 4)", "logical"},
         [](HostArguments& a) { a.replace(3, ofClass(ArrayClass::Logical)); }},
        {"char Theta0", "panelbrk:notRealDouble", {"Theta0 (input 5)", "char"},
         [](HostArguments& a) { a.replace(4, ofClass(ArrayClass::Char, 4, 2)); }},
        {"cell w", "panelbrk:notRealDouble", {"w (input 6)", "cell"},
         [](HostArguments& a) { a.replace(5, ofClass(ArrayClass::Cell, 3, 1)); }},
        {"struct tol", "panelbrk:notRealDouble", {"tol (input 7)", "struct"},
         [](HostArguments& a) { a.replace(6, ofClass(ArrayClass::Struct)); }},
        {"single maxSweeps", "panelbrk:notRealDouble", {"maxSweeps (input 8)", "single"},
         [](HostArguments& a) { a.replace(7, ofClass(ArrayClass::Single)); }},
        {"uint8 y", "panelbrk:notRealDouble", {"uint8"},
         [](HostArguments& a) { a.replace(0, ofClass(ArrayClass::Uint8, 12, 1)); }},
        {"sparse logical X", "panelbrk:notRealDouble", {"logical (sparse)"},
         [](HostArguments& a) { a.replace(1, standin::createSparse(12, 2, 1, ArrayClass::Logical)); }},

        {"lambda 1x2", "panelbrk:notScalar", {"lambda (input 4)", "1x2"},
         [](HostArguments& a) { a.replace(3, standin::createMatrix(1, 2, {1, 1})); }},
        {"empty tol", "panelbrk:notScalar", {"tol (input 7)", "0x0"},
         [](HostArguments& a) { a.replace(6, standin::createMatrix(0, 0, {})); }},
        {"maxSweeps 1x1x2", "panelbrk:notScalar", {"maxSweeps (input 8)", "1x1x2"},
         [](HostArguments& a) { a.replace(7, standin::createDouble({1, 1, 2}, {1, 1})); }},

        {"w a row vector", "panelbrk:wNotColumn", {"column vector", "1x3"},
         [](HostArguments& a) { a.replace(5, standin::createMatrix(1, 3, {1, 1, 1})); }},
        {"w 1x0", "panelbrk:wNotColumn", {"1x0"},
         [](HostArguments& a) { a.replace(5, standin::createMatrix(1, 0, {})); }},
        {"w 3x2", "panelbrk:wNotColumn", {"3x2"},
         [](HostArguments& a) { a.replace(5, standin::createMatrix(3, 2, {1, 1, 1, 1, 1, 1})); }},
        {"w 3x1x1x2", "panelbrk:wNotColumn", {"3x1x1x2"},
         [](HostArguments& a) { a.replace(5, standin::createDouble({3, 1, 1, 2}, {1, 1, 1, 1, 1, 1})); }},

        {"X 12x1x2", "panelbrk:notMatrix", {"X (input 2)", "12x1x2"},
         [](HostArguments& a) {
             // Keeps the 24 elements of X, so that just the number of dimensions is wrong.
             a.replace(1, standin::createDouble({12, 1, 2}, standin::doubleValues(a[1])));
         }},
        {"W 3x3x1x2", "panelbrk:notMatrix", {"W (input 3)"},
         [](HostArguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {3, 3, 1, 2})); }},
        {"Theta0 4x2x2", "panelbrk:notMatrix", {"Theta0 (input 5)"},
         [](HostArguments& a) { a.replace(4, standin::createArray(ArrayClass::Double, {4, 2, 2})); }},
        {"y a 4x3 matrix", "panelbrk:notVector", {"y (input 1)", "4x3"},
         [](HostArguments& a) {
             // Still 12 elements, the right number: the shape has to be refused before the length
             // can seem correct.
             a.replace(0, standin::createMatrix(4, 3, standin::doubleValues(a[0])));
         }},
        {"y 1x1x12", "panelbrk:notVector", {"1x1x12"},
         [](HostArguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {1, 1, 12})); }},

        {"X rows not a multiple of T", "panelbrk:sizeMismatch", {"X (input 2)", "multiple of T = 4", "given 10"},
         [](HostArguments& a) { a.replace(1, standin::createArray(ArrayClass::Double, {10, 2})); }},
        {"y one element short", "panelbrk:sizeMismatch", {"y (input 1)", "M*T = 12", "11x1"},
         [](HostArguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {11, 1})); }},
        {"W not square", "panelbrk:sizeMismatch", {"W (input 3)", "3x3", "3x2"},
         [](HostArguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {3, 2})); }},
        {"W of another M", "panelbrk:sizeMismatch", {"4x4"},
         [](HostArguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {4, 4})); }},
        {"Theta0 one row short", "panelbrk:sizeMismatch", {"Theta0 (input 5)", "4x2", "3x2"},
         [](HostArguments& a) { a.replace(4, standin::createArray(ArrayClass::Double, {3, 2})); }},
        {"Theta0 transposed", "panelbrk:sizeMismatch", {"2x4"},
         [](HostArguments& a) { a.replace(4, standin::createArray(ArrayClass::Double, {2, 4})); }},
        {"w empty on a panel: W is blamed, w named", "panelbrk:sizeMismatch",
         {"W (input 3)", "Check w (input 6)", "T = 4, which needs a w of 3 rows"},
         [](HostArguments& a) { a.replace(5, standin::createMatrix(0, 0, {})); }},
        {"w one short", "panelbrk:sizeMismatch", {"W (input 3)", "Check w (input 6)"},
         [](HostArguments& a) { a.replace(5, standin::createMatrix(2, 1, {1, 1})); }},
        {"w two short: rows of X no multiple of T", "panelbrk:sizeMismatch",
         {"X (input 2)", "Check w (input 6)"},
         [](HostArguments& a) { a.replace(5, standin::createMatrix(4, 1, {1, 1, 1, 1})); }},
        {"y of 2^40 elements", "panelbrk:sizeMismatch", {"y (input 1)"},
         [](HostArguments& a) {
             // An array with dimensions but no data, as 2^40 doubles would take 8 TiB. The gateway
             // must refuse it from its size alone, before reading an element; the same holds for
             // the other arrays made this way.
             a.replace(0, standin::createWithoutStorage(ArrayClass::Double, {mwSize(1) << 40, 1}));
         }},

        {"T beyond int", "panelbrk:tooLarge", {"w (input 6)"},
         [](HostArguments& a) { a.replace(5, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, 1})); }},
        {"rows of X beyond int", "panelbrk:tooLarge", {"X (input 2)"},
         [](HostArguments& a) {
             // 2^31 * 4 rows with T = 4 would mean 2^31 units, one more than an int can hold.
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {(kIntMax + 1) * 4, 2}));
         }},
        {"K*K beyond int", "panelbrk:tooLarge", {"K*K = 2500000000"}, none, 1, 8, 1, 2, 50000},
        {"T*K*K beyond int", "panelbrk:tooLarge", {"T*K*K = 2700000000"}, none, 1, 8, 1, 3, 30000},
        {"T*K beyond int", "panelbrk:tooLarge", {"T*K = 2800040000"},
         [](HostArguments& a) {
             // T = 70001, K = 40000, M = 1
             a.replace(0, standin::createArray(ArrayClass::Double, {70001, 1}));
             // 70001 * 40000 is 2800040000, beyond the int limit of 2147483647, while K*K =
             // 1600000000 is still within it, so the case gets past that check. With 70001 rows
             // and T = 70001, M stays 1 and the panel's own 1x1 W still fits.
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {70001, 40000}));
             a.replace(4, standin::createWithoutStorage(ArrayClass::Double, {70001, 40000}));
             a.replace(5, standin::createArray(ArrayClass::Double, {70000, 1}));
         }, 1, 8, 1, 1, 1},
        {"M*K beyond int", "panelbrk:tooLarge", {"M*K = 2147549184"},
         [](HostArguments& a) {
             // M = 65536, T = 1, K = 32769
             a.replace(0, standin::createArray(ArrayClass::Double, {65536, 1}));
             // 65536 * 32769 is 2147549184, just over the int limit, and K*K = 1073807361 is under
             // it. The panel was made with T = 1, so its empty w can stay.
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {65536, 32769}));
             a.replace(2, standin::createWithoutStorage(ArrayClass::Double, {65536, 65536}));
             a.replace(4, standin::createArray(ArrayClass::Double, {1, 32769}));
         }, 1, 8, 1, 1, 1},
        {"M*M beyond the address space", "panelbrk:tooLarge", {"M*M"},
         [](HostArguments& a) {
             // M = 2^31 - 1, T = 1, K = 1
             a.replace(0, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, 1}));
             // K is 1, so M*K still fits an int and the case reaches M*M: about 4.6e18 elements,
             // and at 8 bytes each more than 64 bits can address.
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, 1}));
             a.replace(2, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, kIntMax}));
         }, 1, 8, 1, 1, 1},
    };
    for (const BadCall& call : calls) {
        SCOPED_TRACE(call.name);
        // The cases with a very large K are made as real panels and not without storage; they keep
        // M at 1 and T at 2 or 3, so that X holds no more than 100000 numbers.
        const Panel panel = randomPanel(call.M, call.T, call.K, 7);
        HostArguments args(panel);
        call.spoil(args);
        const CheckedCall c = checkedCall(call.nlhs, args, call.nrhs);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, call.identifier) << c.message;
        for (const std::string& part : call.messageParts) {
            EXPECT_NE(c.message.find(part), std::string::npos) << c.message;
        }
        EXPECT_FALSE(c.hasResult);
        // The refusal has to come before the result is created, not merely free it afterwards.
        EXPECT_EQ(c.hostAllocations, 0u);
        expectCleanCall(c);
    }
}

// Compares the whole message, where the table above looks only for parts, and asks for three
// outputs instead of two.
TEST(GatewayBadCalls, TooManyOutputsHasTheHostsMessage) {
    HostArguments args(randomPanel(2, 3, 1, 3));
    const CheckedCall c = checkedCall(3, args);
    EXPECT_EQ(c.identifier, "MATLAB:mxsetdimensions:maxlhs");
    EXPECT_EQ(c.message, "Too many output arguments.");
}

// ---------------------------------------------------------------------------------------------
// Running out of memory.

TEST(GatewayOutOfMemory, HostFailingToCreateTheResultRaisesItsOwnError) {
    HostArguments args(randomPanel(3, 4, 2, 11));
    // The first host allocation of a good call is its result, the only one it makes, as the good
    // calls check. The request is withdrawn right after the call, before the checks.
    standin::failHostAllocation(1);
    const CheckedCall c = checkedCall(1, args);
    standin::failHostAllocation(0);
    EXPECT_TRUE(c.raised);
    // The host's own identifier must come through unchanged, not be turned into one of the
    // gateway's.
    EXPECT_EQ(c.identifier, "MATLAB:nomem");
    EXPECT_FALSE(c.hasResult);
    expectCleanCall(c);
}

TEST(GatewayOutOfMemory, EveryFailedAllocationOfACallIsReportedAndReleased) {
    // A quiet call, and one that warns before the result exists (W not symmetric) and after it
    // (the sweep limit), so that showing a warning is walked too.
    Panel quiet = randomPanel(4, 5, 2, 21);
    Panel warning = randomPanel(4, 5, 2, 22, panelbrk::testing::WeightShape::nonSymmetric);
    warning.tol = 1e-14;
    warning.maxSweeps = 2;
    for (const Panel* panel : {&quiet, &warning}) {
        HostArguments args(*panel);
        const std::vector<double> expected = thetaOf(*panel);

        const CheckedCall full = checkedCall(1, args);
        ASSERT_FALSE(full.raised);
        // Makes sure that the second panel does raise both warnings; otherwise the walk below
        // would not pass through the code that shows them.
        EXPECT_EQ(full.warnings.size(), panel == &warning ? 2u : 0u);
        // The number of allocations in an undisturbed call sets the length of the walk. This works
        // because the same arguments lead to the same allocations each time.
        const long allocations = full.newCalls;
        ASSERT_GT(allocations, 1);

        // Starts at 1, because failAtNew = 0 would fail nothing and the call would succeed.
        for (long n = 1; n <= allocations; ++n) {
            SCOPED_TRACE("failing allocation " + std::to_string(n));
            const CheckedCall c = checkedCall(1, args, 8, n);
            // Each failure has to end in an error: one that was swallowed would let the call
            // return a result, or lose a warning, without a word.
            ASSERT_TRUE(c.raised);
            // The first allocations are the stand-in host's own, for the result.
            EXPECT_TRUE(c.identifier == "panelbrk:outOfMemory" || c.identifier == "MATLAB:nomem")
                << c.identifier << ": " << c.message;
            EXPECT_FALSE(c.hasResult);
            expectCleanCall(c);
        }
        // Compared with the C++ API's result from before the walk, to show that the failures left
        // no lasting trace.
        const CheckedCall after = checkedCall(1, args);
        ASSERT_FALSE(after.raised);
        EXPECT_TRUE(sameBits(after.result, expected));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A sparse W: the bits, warnings and messages of the same call with full(W), since every sum over
// units adds the same non-zero terms in the same order. The cases reach the vector tiles and the
// single periods left over, compile-time and run-time K, stored values that are not finite, and
// regressors that are not finite (where the terms of W's zeros count: Inf * 0 is NaN).

struct SparseCase {
    const char* name;
    int M, T, K;
    // Called for each case without a check, so it may not be left empty: calling an empty
    // std::function throws.
    std::function<void(Panel&)> adjust;
    mwSize extraRoom = 0;  // nzmax beyond the stored entries, as a host may leave it
};

TEST(GatewaySparseW, GivesTheBitsWarningsAndMessagesOfFullW) {
    // Keeps the diagonal and its two neighbours. Zeros go in at (r, c) and (c, r) alike, so a
    // symmetric W stays symmetric.
    const auto banded = [](Panel& p) {
        for (int c = 0; c < p.M; ++c)
            for (int r = 0; r < p.M; ++r)
                if (std::abs(r - c) > 1) p.W[r + p.M * c] = 0.0;
    };
    const SparseCase cases[] = {
        {"banded, vector tiles and leftovers", 7, 9, 2, banded},
        {"identity", 5, 6, 3, [](Panel& p) {
             // In a 5 x 5 matrix stored by column the diagonal lies at 0, 6, 12, 18 and 24, the
             // multiples of M + 1.
             for (int i = 0; i < p.M * p.M; ++i) p.W[i] = i % (p.M + 1) == 0 ? 1.0 : 0.0;
         }},
        {"a unit with no weight at all, K at run time", 6, 5, 9, [&](Panel& p) {
             banded(p);
             // Clears row 3 and column 3 together, diagonal included, so the sparse form has a
             // column with no stored entry and W stays symmetric.
             for (int i = 0; i < p.M; ++i) p.W[i + p.M * 2] = p.W[2 + p.M * i] = 0.0;
         }},
        {"not symmetric: warns as for full(W)", 6, 7, 2, [&](Panel& p) {
             banded(p);
             // Element (2, 5) lies outside the band and its mirror image (5, 2) was just set to
             // zero, so the two differ by far more than rounding.
             p.W[1 + p.M * 4] = 0.3;
         }},
        {"a stored NaN in W", 5, 6, 2, [&](Panel& p) {
             banded(p);
             // On the diagonal, so that it makes no asymmetry of its own.
             p.W[3 + p.M * 3] = std::numeric_limits<double>::quiet_NaN();
         }},
        {"Inf and NaN in X: W's zeros count", 6, 9, 2, [&](Panel& p) {
             banded(p);
             // With T = 9 and 54 rows these are row 20 of column 1 and row 45 of column 2. If the
             // sparse sums simply skipped W's zeros, fewer results would turn into NaN than with
             // full(W).
             p.X[2 * p.T + 1] = std::numeric_limits<double>::infinity();
             p.X[4 * p.T + 8 + p.M * p.T] = std::numeric_limits<double>::quiet_NaN();
         }},
        {"negative zeros in X", 5, 4, 2, [&](Panel& p) {
             banded(p);
             // -0.0 + 0.0 is 0.0, while a sum of -0.0 alone keeps its sign. Leaving out a zero
             // term can therefore change the sign bit of a sum, which a comparison of bits would
             // notice.
             for (int i = 0; i < p.M * p.T; i += 3) p.X[i] = -0.0;
         }},
        {"room beyond the stored entries", 6, 5, 2, banded, 4},
        {"all of W zero", 4, 5, 2, [](Panel& p) { std::fill(p.W.begin(), p.W.end(), 0.0); }},
    };
    unsigned seed = 40;
    for (const SparseCase& sc : cases) {
        SCOPED_TRACE(sc.name);
        Panel panel = randomPanel(sc.M, sc.T, sc.K, seed++);
        sc.adjust(panel);
        // Both argument lists come from one adjusted panel and differ in input 3 alone, so any
        // difference between the two results is due to how W is stored.
        HostArguments full(panel);
        HostArguments sparse(panel);
        sparse.replace(2, standin::createSparseMatrix(mwSize(sc.M), mwSize(sc.M), panel.W,
                                                      sc.extraRoom));
        // The reference is a call through the gateway and not thetaOf, because the warnings and
        // their messages are compared as well.
        const CheckedCall expected = checkedCall(1, full);
        const CheckedCall c = checkedCall(1, sparse);
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        EXPECT_TRUE(sameBits(c.result, expected.result));
        // Stops the test if the numbers differ, since the loop indexes both lists.
        ASSERT_EQ(c.warnings.size(), expected.warnings.size());
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_EQ(c.warnings[i].identifier, expected.warnings[i].identifier);
            EXPECT_EQ(c.warnings[i].message, expected.warnings[i].message);
        }
        expectCleanCall(c);
    }
}

TEST(GatewaySparseW, ComplexOrLogicalSparseWIsRefusedByName) {
    Panel panel = randomPanel(3, 4, 2, 7);
    // The first pass gives a complex sparse W of doubles and the second a real one of logicals.
    // Size and position are right in both, so the class or the complexity is the sole reason to
    // refuse, although a sparse W as such is accepted.
    for (const bool complex : {true, false}) {
        HostArguments args(panel);
        args.replace(2, standin::createSparse(3, 3, 2, complex ? ArrayClass::Double : ArrayClass::Logical,
                                              complex));
        const CheckedCall c = checkedCall(1, args);
        EXPECT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "panelbrk:notRealDouble");
        EXPECT_NE(c.message.find("W (input 3)"), std::string::npos) << c.message;
        expectCleanCall(c);
    }
}
