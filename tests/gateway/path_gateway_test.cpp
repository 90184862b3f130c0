// The panelbrk_path gateway through the stand-in host: good calls give the libraries' bits, bad
// calls get their identifier, every failed allocation is reported and released, and no call
// leaks, changes an input or misuses the host.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "estimator/estimate_lambda_path.h"
#include "numerics/thread_budget.h"
#include "pathsolver/solve_path.h"
#include "standin_host.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/checked_call.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_support.h"

namespace {

using panelbrk::testing::Panel;
using panelbrk::testing::randomPanel;
using panelbrk::testing::sameBits;
using panelbrk::testing::WeightShape;
using standin::ArrayClass;
namespace pathsolver = panelbrk::pathsolver;

// Besides being a bad input value, this marks an option as not given in the sweeps cases below.
// NaN compares unequal to itself, so such a mark has to be tested with std::isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A call's inputs: the five positional arrays (W 0x0 when identity), then name-value pairs.
class PathArguments : public panelbrk::testing::HostArguments {
public:
    // The arrays are built by positional() and handed to the base class in the gateway's input
    // order: y, X, W, lambdas, w at positions 0 to 4. Messages count from 1, so position 2 is "W
    // (input 3)". With identity set, W goes in as 0x0 whatever p.W holds.
    PathArguments(const Panel& p, const std::vector<double>& lambdas, bool identity = false)
        : HostArguments(positional(p, lambdas, identity)) {}

    // Each call adds two inputs, the name and then its value. After the five positional arrays the
    // first pair is inputs 6 and 7 and the second pair 8 and 9, which are the numbers the bad-call
    // tests look for in the messages.
    void option(const std::string& name, mxArray* value) {
        append(standin::createString(name));
        append(value);
    }

private:
    // Static because it runs inside the base class initializer, before this object exists to be
    // used.
    static std::vector<mxArray*> positional(const Panel& p, const std::vector<double>& lambdas,
                                            bool identity) {
        // Both factors are widened before the multiplication, so M*T is not formed in int. X then
        // has R rows and K columns, with R = M*T; for M = 3, T = 4 and K = 2 it is 12x2.
        const mwSize R = static_cast<mwSize>(p.M) * static_cast<mwSize>(p.T);
        return {standin::createMatrix(R, 1, p.y), standin::createMatrix(R, p.K, p.X),
                identity ? standin::createMatrix(0, 0, {}) : standin::createMatrix(p.M, p.M, p.W),
                standin::createMatrix(lambdas.size(), 1, lambdas),
                standin::createMatrix(p.T - 1, 1, p.w)};
    }
};

// What a call returned, and what it left behind.
struct CheckedCall : panelbrk::testing::CallRecord {
    // Both stay false when the call raised or the host left that output null, so a test can tell a
    // missing output from an empty one.
    bool hasTheta = false, hasInfo = false;
    std::vector<mwSize> dims;
    std::vector<double> theta;
    std::vector<std::string> infoFields;
    // One entry is pushed per field name, an empty one when the field's value is null, so that
    // infoValues[f] belongs to infoFields[f]. field() relies on that pairing.
    std::vector<std::vector<double>> infoValues;  // double fields, in infoFields' order
    std::vector<bool> converged, stalled;
    std::string method, weightStructure;
    std::vector<standin::Warning> warnings;

    // Looks the name up in infoFields and returns the values at the same index. The reference
    // points into this object, so it must not outlive the CheckedCall. A missing name records a
    // test failure and gives an empty vector, so indexing the result is valid only after a size
    // check or when the field is known to be there.
    const std::vector<double>& field(const std::string& name) const {
        for (std::size_t f = 0; f < infoFields.size(); ++f)
            if (infoFields[f] == name) return infoValues[f];
        // Static so that the reference returned for a missing field still refers to a live object
        // after the function ends.
        static const std::vector<double> none;
        ADD_FAILURE() << "info has no field " << name;
        return none;
    }
};

// nrhs -1 passes every argument made.
CheckedCall checkedCall(int nlhs, const PathArguments& args, long failAtNew = 0,
                        std::size_t failHostAllocation = 0, int nrhs = -1) {
    // The steps below depend on their order: the ledger is opened before the call, the outputs are
    // copied into c and then destroyed, and only after the inner scope has released the outcome
    // are the leftovers recorded. Moving recordLeftovers inside the scope would count the
    // outcome's own memory as the call's.
    CheckedCall c;
    const std::vector<const mxArray*> inputs = args.pointers();
    panelbrk::testing::CallLedger ledger(inputs);
    {
        // Arms the host so that its n-th allocation fails; 0 arms nothing. It is set as late as
        // possible, since an array the test made after this point would use up part of the count.
        standin::failHostAllocation(failHostAllocation);
        // failAtNew picks the operator new call that fails, counted from 1, with 0 for none. The
        // number of calls made comes back in c.newCalls, which the out-of-memory tests use as the
        // upper bound of their loops.
        standin::CallOutcome outcome = panelbrk::testing::callCountingAllocations(
            nlhs, nrhs >= 0 ? nrhs : args.count(), inputs.data(), failAtNew, c.newCalls);
        // Disarmed before anything is read back, so that a failure that did not strike during the
        // call cannot strike while the test copies its results.
        standin::failHostAllocation(0);
        // Whatever is copied out below is the test's, not the call's.
        const long blocksAfterCall = panelbrk::allocations::liveBlocks();
        panelbrk::testing::recordEnding(outcome, c);
        c.warnings = outcome.warnings;
        // Slot 0 is read without a size check because the outcome has to hold it even for nlhs =
        // 0, where a MEX function may still return its first output as ans. Slot 1 exists only
        // when more was asked for, hence the size check on info.
        if (outcome.outputs[0] != nullptr) {
            c.hasTheta = true;
            c.dims = standin::dimensions(outcome.outputs[0]);
            c.theta = standin::doubleValues(outcome.outputs[0]);
        }
        if (outcome.outputs.size() > 1 && outcome.outputs[1] != nullptr) {
            const mxArray* info = outcome.outputs[1];
            c.hasInfo = true;
            c.infoFields = standin::fieldNames(info);
            for (const std::string& name : c.infoFields) {
                const mxArray* value = standin::fieldValue(info, name);
                // Pushed before the field is examined by name, so logical and text fields take a
                // place here too and the indices stay in step with infoFields.
                c.infoValues.push_back(value != nullptr ? standin::doubleValues(value)
                                                        : std::vector<double>());
                if (name == "converged" && value != nullptr) {
                    c.converged = standin::logicalValues(value);
                    // The flags must form a row: the first dimension is 1 and the levels run along
                    // the second.
                    EXPECT_EQ(standin::dimensions(value)[0], 1u);
                }
                if (name == "stalled" && value != nullptr) c.stalled = standin::logicalValues(value);
                if (name == "method" && value != nullptr) c.method = standin::stringValue(value);
                if (name == "weightStructure" && value != nullptr)
                    c.weightStructure = standin::stringValue(value);
            }
        }
        // The copies held by c outlive this scope and would look like a leak. Their number is the
        // growth in live blocks since the call ended: with 40 blocks right after the call and 52
        // now, 12 are declared as kept. An allocation added to c after this line would be charged
        // to the call.
        ledger.keepBlocks(panelbrk::allocations::liveBlocks() - blocksAfterCall);
        standin::destroyOutputs(outcome);
    }
    // Runs once the outcome has gone out of scope, so what is still live here is either declared
    // as kept or was left by the call.
    panelbrk::testing::recordLeftovers(ledger, c);
    return c;
}

// A host that runs out of memory frees the arrays already created; anything else must leave
// none to it.
void expectCleanCall(const CheckedCall& c) {
    panelbrk::testing::expectNothingLeft(c);
    if (c.identifier != "MATLAB:nomem") {
        EXPECT_EQ(c.arraysReclaimed, 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// The libraries called directly.

struct Expected {
    // Holds solved * T * K values, one T x K slice after another in the order of the levels, which
    // is the layout of the gateway's T x K x L Theta.
    std::vector<double> theta;
    // One entry per solved level. Counts such as iterations and breaks are held as doubles because
    // info returns them as doubles and sameBits compares double vectors.
    std::vector<double> lambda, kkt, gap, distance, objective, iterations, breaks;
    std::vector<bool> converged, stalled;
    int solved = 0;
    double lambdaMax = 0.0;
    pathsolver::WeightStructure weights = pathsolver::WeightStructure::identity;
};

// The defaults must equal what the gateway uses when no option is given, since calls without
// options are compared with a default-built CertifiedSettings. A test that gives the gateway an
// option which affects the result has to put the same value here, or the two sides solve different
// problems.
struct CertifiedSettings {
    double tol = 1e-10;
    // Taken from a default PathOptions so that a change of the library's limit carries over to the
    // comparison without an edit here.
    long long maxIterations = pathsolver::PathOptions{}.maxIterations;
    bool warmStart = true;
    bool identity = false;  // W as nullptr
    // A borrowed pointer: the vector must live until certifiedDirectly returns. Null leaves the
    // starting point to the solver.
    const std::vector<double>* theta0 = nullptr;
    int threads = 1;
    // The largest int stands for no limit and is the counterpart of giving the gateway MaxBreaks =
    // Inf.
    int maxBreaks = std::numeric_limits<int>::max();
    // When set, the lambdas argument of certifiedDirectly is ignored and the levels come from
    // lambdaGrid. The pointer is borrowed, like theta0.
    const pathsolver::LambdaGridSettings* grid = nullptr;  // lambdas = [], this grid
    std::vector<int> constantColumns;  // 'Constant', 0-based
};

// Repeats with plain library calls what the gateway has to do: build the tables, find lambdaMax,
// settle the levels, solve, and unpack the certificates. The gateway's output is then compared
// with this bit for bit, so options missed here show up as differences.
Expected certifiedDirectly(const Panel& p, const std::vector<double>& lambdas,
                           const CertifiedSettings& s) {
    pathsolver::PanelView view;
    view.y = p.y.data();
    view.X = p.X.data();
    // A null W is how the library is told that the weight matrix is the identity; the gateway's
    // counterpart is W = [].
    view.W = s.identity ? nullptr : p.W.data();
    view.M = p.M;
    view.T = p.T;
    view.K = p.K;
    pathsolver::PathTables tables;
    pathsolver::buildPathTables(view, tables, s.threads);
    Expected e;
    e.weights = tables.weights;
    // Computed even when the levels are given, because info reports lambdaMax in both cases. It
    // has to come before the levels, as the grid is built from it.
    e.lambdaMax = pathsolver::lambdaMax(tables, p.w.data(), s.constantColumns);
    const std::vector<double> levels =
        s.grid != nullptr ? pathsolver::lambdaGrid(e.lambdaMax, *s.grid) : lambdas;
    pathsolver::PathOptions options;
    options.maxBreaks = s.maxBreaks;
    options.tol = s.tol;
    options.maxIterations = s.maxIterations;
    options.warmStart = s.warmStart;
    options.theta0 = s.theta0 != nullptr ? s.theta0->data() : nullptr;
    options.threads = s.threads;
    options.constantColumns = s.constantColumns;
    pathsolver::PathResult result;
    pathsolver::solvePath(tables, p.w.data(), levels.data(), static_cast<int>(levels.size()),
                          options, result);
    e.solved = result.solved;
    // Copies only the levels solved, since MaxBreaks can end the path before the list does. With
    // solved = 3, T = 12 and K = 2 that is the first 72 values. The cast comes first so that the
    // product is formed in the wide type.
    e.theta.assign(result.theta.begin(),
                   result.theta.begin() + static_cast<std::ptrdiff_t>(result.solved) * p.T * p.K);
    for (int l = 0; l < result.solved; ++l) {
        // The loop stops at result.solved and not at the number of levels asked for, so each
        // vector of Expected gets as many entries as there are slices in theta.
        const pathsolver::LambdaCertificate& point = result.points[static_cast<std::size_t>(l)];
        e.lambda.push_back(point.lambda);
        e.converged.push_back(point.converged);
        e.stalled.push_back(point.stalled);
        e.kkt.push_back(point.kkt);
        e.gap.push_back(point.gap);
        e.distance.push_back(point.distance);
        e.objective.push_back(point.objective);
        e.iterations.push_back(static_cast<double>(point.iterations));
        e.breaks.push_back(point.breaks);
    }
    return e;
}

// One estimateBreakPath call per lambda, chained when warm: what panelbrk calls give.
std::vector<double> sweepsDirectly(const Panel& p, const std::vector<double>& lambdas,
                                   double tol, double maxSweeps, bool warm,
                                   std::vector<double>* sweeps = nullptr,
                                   std::vector<bool>* converged = nullptr) {
    // The number of coefficients for one lambda. Each solution is appended whole, so the slice for
    // level l begins at l * T * K.
    const std::size_t slice = static_cast<std::size_t>(p.T) * p.K;
    std::vector<double> all;
    // The first start, and with warm off the start for each lambda. The calls compared with this
    // function pass no Theta0, so p.theta0 has to equal the gateway's own default start for the
    // bits to match.
    std::vector<double> start = p.theta0;
    for (double lambda : lambdas) {
        // A fresh buffer per lambda keeps the output apart from start, which is still being read
        // while the estimate is written.
        std::vector<double> theta(slice, 0.0);
        panelbrk::BreakPathReport report;
        panelbrk::estimateBreakPath(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, &lambda,
                                    start.data(), p.w.data(), &tol, &maxSweeps, theta.data(),
                                    report);
        all.insert(all.end(), theta.begin(), theta.end());
        if (sweeps != nullptr) sweeps->push_back(static_cast<double>(report.sweeps));
        if (converged != nullptr) converged->push_back(report.converged);
        // Chaining: for lambdas 0.2, 0.04, 0.008 the second call starts from the solution at 0.2
        // and the third from that at 0.04. The order of the lambdas therefore matters when warm
        // and not when cold.
        if (warm) start = theta;
    }
    return all;
}

// Gives the spelling that info.weightStructure must have. The switch has no default, so compilers
// that warn about unhandled enumerators will point here when a structure is added; until then a
// new one would map to the empty string and fail the comparison.
const char* structureName(pathsolver::WeightStructure w) {
    switch (w) {
    case pathsolver::WeightStructure::identity: return "identity";
    case pathsolver::WeightStructure::diagonal: return "diagonal";
    case pathsolver::WeightStructure::symmetric: return "symmetric";
    case pathsolver::WeightStructure::nonSymmetric: return "nonSymmetric";
    }
    return "";
}

// Compares a certified call's info with the direct result, field by field and by bits. The ASSERT
// inside returns from this helper only, so the calling test carries on after a missing info.
void expectCertifiedInfo(const CheckedCall& c, const Expected& e) {
    ASSERT_TRUE(c.hasInfo);
    // The order of the names is part of what is checked, not just their presence. The sweeps' info
    // has one more field, "sweeps", between "breaks" and "lambdaMax", so this helper does not fit
    // that method.
    EXPECT_EQ(c.infoFields,
              (std::vector<std::string>{"lambda", "converged", "stalled", "kkt", "gap",
                                        "distance", "objective", "iterations", "breaks",
                                        "lambdaMax", "method", "weightStructure"}));
    EXPECT_TRUE(sameBits(c.field("lambda"), e.lambda));
    EXPECT_EQ(c.converged, e.converged);
    EXPECT_EQ(c.stalled, e.stalled);
    EXPECT_TRUE(sameBits(c.field("kkt"), e.kkt));
    EXPECT_TRUE(sameBits(c.field("gap"), e.gap));
    EXPECT_TRUE(sameBits(c.field("distance"), e.distance));
    EXPECT_TRUE(sameBits(c.field("objective"), e.objective));
    EXPECT_TRUE(sameBits(c.field("iterations"), e.iterations));
    EXPECT_TRUE(sameBits(c.field("breaks"), e.breaks));
    EXPECT_TRUE(sameBits(c.field("lambdaMax"), {e.lambdaMax}));
    EXPECT_EQ(c.method, "certified");
    EXPECT_EQ(c.weightStructure, structureName(e.weights));
}

// The solvers keep a thread pool and a scratch block for the life of the process. One call of
// each method on every thread of the machine (the most a call may use) before any test makes
// them, so that the heap blocks a test sees left behind are the call's own.
class ProcessResources : public ::testing::Environment {
public:
    // googletest runs this before the first test. It uses checkedCall but leaves out
    // expectCleanCall on purpose: the blocks allocated here for the process would be reported as
    // left behind.
    void SetUp() override {
        // The same panel size as in the threaded tests, so that the pool and scratch memory made
        // here are those that later calls need.
        const Panel p = randomPanel(300, 30, 3, 23);
        for (const char* method : {"certified", "sweeps"}) {
            PathArguments args(p, {0.05, 0.005});
            args.option("Method", standin::createString(method));
            // An infinite thread count is cut down to the machine's own number, which starts the
            // full pool whatever machine the tests run on.
            args.option("Threads", standin::createScalar(kInf));
            const CheckedCall c = checkedCall(2, args);
            ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        }
    }
};
::testing::Environment* const kProcessResources =
    ::testing::AddGlobalTestEnvironment(new ProcessResources);

// ---------------------------------------------------------------------------------------------
// Good calls

TEST(PathGatewayGoodCalls, CertifiedEqualsTheSolverCalledDirectly) {
    // Each case's options function changes both sides, the gateway's arguments and the settings of
    // the direct call. The two must say the same thing in their own terms. The identity flag
    // controls what is sent as W, and settings.identity what the library gets.
    struct Case {
        const char* name;
        int M, T, K;
        WeightShape weights;
        std::vector<double> lambdas;
        std::function<void(PathArguments&, CertifiedSettings&)> options;
        bool identity = false;
    };
    // Sized for the one case that uses it, T = 8 and K = 2. That case captures it by reference and
    // hands its address to the settings, so it has to outlive the loop below.
    const std::vector<double> start(8 * 2, 0.05);
    const Case cases[] = {
        {"defaults, dense W", 9, 12, 2, WeightShape::spd, {0.3, 0.05, 0.01, 0.0},
         [](PathArguments&, CertifiedSettings&) {}},
        {"W = [] is the identity, passed as none", 7, 10, 3, WeightShape::identity, {0.1, 0.01},
         [](PathArguments&, CertifiedSettings& s) { s.identity = true; }, true},
        {"non-symmetric W, option names in any case", 6, 8, 2, WeightShape::nonSymmetric,
         {0.2, 0.02},
         [](PathArguments& a, CertifiedSettings& s) {
             a.option("tOL", standin::createScalar(1e-8));
             a.option("maxiterations", standin::createScalar(40));
             a.option("METHOD", standin::createString("Certified"));
             s.tol = 1e-8;
             s.maxIterations = 40;
         }},
        {"cold starts from Theta0 on 3 threads", 5, 8, 2, WeightShape::banded, {0.05, 0.5, 0.005},
         [&start](PathArguments& a, CertifiedSettings& s) {
             // Here the levels are 0.05, 0.5, 0.005, not in falling order. With WarmStart off no
             // level may depend on the one before, and three threads must still give the same bits
             // as the direct call.
             a.option("WarmStart", standin::createLogicalScalar(false));
             a.option("Theta0", standin::createMatrix(8, 2, start));
             a.option("Threads", standin::createScalar(3));
             s.warmStart = false;
             s.theta0 = &start;
             s.threads = 3;
         }},
        {"one period", 6, 1, 2, WeightShape::spd, {0.1},
         [](PathArguments&, CertifiedSettings&) {}},
        {"Constant columns 3 and 1", 8, 10, 3, WeightShape::spd, {0.2, 0.02, 0.002},
         [](PathArguments& a, CertifiedSettings& s) {
             // The host counts columns from 1 and the library from 0, so {3, 1} becomes {2, 0}.
             // The given order is kept in the settings.
             a.option("Constant", standin::createMatrix(1, 2, {3, 1}));
             s.constantColumns = {2, 0};
         }},
        {"Constant as a logical mask", 8, 10, 3, WeightShape::identity, {0.2, 0.02},
         [](PathArguments& a, CertifiedSettings& s) {
             // A mask has one element per column, 1 x K. Setting element 1 marks the second
             // column, which the library calls column 1, hence constantColumns = {1}.
             mxArray* mask = standin::createArray(standin::ArrayClass::Logical, {1, 3});
             mxGetLogicals(mask)[1] = true;
             a.option("Constant", mask);
             s.constantColumns = {1};
         }},
    };
    // The seed advances with each case, so a case inserted in the middle changes the random panels
    // of those after it.
    std::uint64_t seed = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Panel p = randomPanel(c.M, c.T, c.K, seed++, c.weights);
        PathArguments args(p, c.lambdas, c.identity);
        CertifiedSettings settings;
        // Must run before the call and before certifiedDirectly, because it fills in both args and
        // settings.
        c.options(args, settings);
        const CheckedCall call = checkedCall(2, args);
        ASSERT_FALSE(call.raised) << call.identifier << ": " << call.message;
        // Three dimensions are expected even for a single lambda: the case with one period gives
        // {1, 2, 1}.
        EXPECT_EQ(call.dims, (std::vector<mwSize>{mwSize(c.T), mwSize(c.K), c.lambdas.size()}));
        const Expected e = certifiedDirectly(p, c.lambdas, settings);
        EXPECT_TRUE(sameBits(call.theta, e.theta));
        expectCertifiedInfo(call, e);
        expectCleanCall(call);
    }
}

// Runs the 'sweeps' method through the gateway and compares Theta with one estimateBreakPath call
// per lambda. The certificate fields cannot come from those calls, so they are checked separately
// against certifyPoints applied to the same solutions.
TEST(PathGatewayGoodCalls, SweepsEqualSeparatePanelbrkCallsBitForBit) {
    struct Case {
        const char* name;
        bool warm, identity, rowLambdas;
        double tol, maxSweeps;  // NaN: the option is not given (defaults 1e-8 and 1e5)
    };
    const Case cases[] = {
        {"defaults: cold, tol 1e-8", false, false, false, kNaN, kNaN},
        {"warm chaining", true, false, false, 1e-9, 300},
        {"W = [] as eye(M), lambdas a row", true, true, true, 1e-7, kNaN},
        {"sweep limit reached", false, false, false, 0, 5},
    };
    std::uint64_t seed = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The identity case still needs a real eye(M) in p.W, because sweepsDirectly passes p.W
        // while the gateway is sent an empty W. The two agree only if the gateway treats [] as
        // that matrix.
        const Panel p = randomPanel(8, 11, 2, seed++,
                                    c.identity ? WeightShape::identity : WeightShape::spd);
        const std::vector<double> lambdas = {0.2, 0.04, 0.008, 0.0};
        PathArguments args(p, lambdas, c.identity);
        // Position 3 is lambdas, counted from 0. The constructor made it a column; this puts the
        // same values in a 1 x 4 row, which must be accepted as well.
        if (c.rowLambdas) args.replace(3, standin::createMatrix(1, lambdas.size(), lambdas));
        args.option("Method", standin::createString("sweeps"));
        if (!std::isnan(c.tol)) args.option("Tol", standin::createScalar(c.tol));
        if (!std::isnan(c.maxSweeps)) args.option("MaxSweeps", standin::createScalar(c.maxSweeps));
        // Given as the number 1 and not as a logical, so the numeric form of a flag is covered
        // too.
        if (c.warm) args.option("WarmStart", standin::createScalar(1));
        const CheckedCall call = checkedCall(2, args);
        ASSERT_FALSE(call.raised) << call.identifier << ": " << call.message;

        std::vector<double> sweeps;
        std::vector<bool> converged;
        // An option left out in the gateway call is replaced here by its documented default, 1e-8
        // for Tol and 1e5 for MaxSweeps. This ties the test to those defaults: changing them in
        // the gateway makes the first case fail.
        const std::vector<double> expected =
            sweepsDirectly(p, lambdas, std::isnan(c.tol) ? 1e-8 : c.tol,
                           std::isnan(c.maxSweeps) ? 1e5 : c.maxSweeps, c.warm, &sweeps,
                           &converged);
        EXPECT_TRUE(sameBits(call.theta, expected));
        ASSERT_TRUE(call.hasInfo);
        EXPECT_EQ(call.infoFields,
                  (std::vector<std::string>{"lambda", "converged", "stalled", "kkt", "gap",
                                            "distance", "objective", "iterations", "breaks",
                                            "sweeps", "lambdaMax", "method",
                                            "weightStructure"}));
        EXPECT_TRUE(sameBits(call.field("sweeps"), sweeps));
        // For this method iterations repeats the sweep counts, so the two fields must hold
        // identical values.
        EXPECT_TRUE(sameBits(call.field("iterations"), sweeps));
        EXPECT_EQ(call.converged, converged);
        EXPECT_TRUE(sameBits(call.field("lambda"), lambdas));
        // The sweeps' results certified against Q, as certifyPoints does on its own.
        CertifiedSettings none;
        none.identity = c.identity;
        // Solved for a throwaway level of 1.0, since only direct.lambdaMax is used, and that
        // depends on the data and weights and not on the list of levels.
        const Expected direct = certifiedDirectly(p, {1.0}, none);
        pathsolver::PathTables tables;
        // Passing a null W for the identity case matters for the bits: the certificates must be
        // computed along the same route as in the gateway, which was given [].
        panelbrk::PanelView view{p.y.data(), p.X.data(), c.identity ? nullptr : p.W.data(),
                                 p.M, p.T, p.K};
        pathsolver::buildPathTables(view, tables, 1);
        std::vector<double> kkt, objective;
        for (const pathsolver::LambdaCertificate& cert :
             pathsolver::certifyPoints(tables, p.w.data(), lambdas.data(),
                                       static_cast<int>(lambdas.size()), expected.data())) {
            kkt.push_back(cert.kkt);
            objective.push_back(cert.objective);
        }
        EXPECT_TRUE(sameBits(call.field("kkt"), kkt));
        EXPECT_TRUE(sameBits(call.field("objective"), objective));
        EXPECT_TRUE(sameBits(call.field("lambdaMax"), {direct.lambdaMax}));
        EXPECT_EQ(call.method, "sweeps");
        EXPECT_EQ(call.weightStructure, c.identity ? "identity" : "symmetric");
        expectCleanCall(call);
    }
    // The comparison can tell the two starts apart on these panels.
    const Panel p = randomPanel(8, 11, 2, 90);
    // If warm and cold starts gave the same bits, the warm case above would pass even with
    // chaining broken. The Tol here is looser than in the cases, which lets the sweeps stop
    // earlier and leaves more of the starting point in the result.
    EXPECT_FALSE(sameBits(sweepsDirectly(p, {0.2, 0.04, 0.008}, 1e-4, 1e5, true),
                          sweepsDirectly(p, {0.2, 0.04, 0.008}, 1e-4, 1e5, false)));
}

TEST(PathGatewayGoodCalls, ThetaAloneWhenInfoIsNotAsked) {
    const Panel p = randomPanel(6, 7, 2, 5);
    const std::vector<double> lambdas = {0.1, 0.01};
    // With nlhs = 0 the host still expects a first output, the value shown as ans, so Theta must
    // be returned just as for nlhs = 1.
    for (int nlhs : {0, 1}) {
        for (const char* method : {"certified", "sweeps"}) {
            SCOPED_TRACE(method);
            PathArguments args(p, lambdas);
            args.option("Method", standin::createString(method));
            const CheckedCall c = checkedCall(nlhs, args);
            ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
            EXPECT_FALSE(c.hasInfo);
            // The one allocation allowed is Theta itself. Building info and then dropping it, or
            // making a temporary host array, would raise the count.
            EXPECT_EQ(c.hostAllocations, 1u);
            const std::vector<double> expected =
                std::string(method) == "sweeps"
                    ? sweepsDirectly(p, lambdas, 1e-8, 1e5, false)
                    : certifiedDirectly(p, lambdas, CertifiedSettings{}).theta;
            EXPECT_TRUE(sameBits(c.theta, expected));
            expectCleanCall(c);
        }
    }
}

// lambdas = []: the grid is the library's, from the lambdaMax that info reports, and the path on
// it is the one the libraries give for that list.
TEST(PathGatewayGoodCalls, EmptyLambdasSolveTheLibrarysGrid) {
    const Panel p = randomPanel(7, 10, 2, 17);
    const pathsolver::LambdaGridSettings defaults;
    // Built by a lambda called on the spot so that the settings can be changed from their defaults
    // and still end up const.
    const pathsolver::LambdaGridSettings chosen = [] {
        pathsolver::LambdaGridSettings g;
        g.numLambda = 7;
        g.lambdaRatio = 0.01;
        return g;
    }();
    // The loop holds addresses, and the tests against &chosen below decide whether the options are
    // given. Iterating over copies would make those tests fail to recognise the second grid.
    for (const pathsolver::LambdaGridSettings* grid : {&defaults, &chosen}) {
        SCOPED_TRACE(grid->numLambda);
        {
            const std::vector<double> empty;
            PathArguments args(p, empty);
            if (grid == &chosen) {
                args.option("NumLambda", standin::createScalar(7));
                args.option("lambdaratio", standin::createScalar(0.01));
            }
            const CheckedCall c = checkedCall(2, args);
            ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
            CertifiedSettings settings;
            settings.grid = grid;
            // The empty list is not used here: settings.grid makes certifiedDirectly derive the
            // levels from lambdaMax.
            const Expected e = certifiedDirectly(p, {}, settings);
            EXPECT_EQ(c.dims, (std::vector<mwSize>{10, 2, mwSize(grid->numLambda)}));
            EXPECT_TRUE(sameBits(c.theta, e.theta));
            expectCertifiedInfo(c, e);
            ASSERT_FALSE(c.field("lambda").empty());
            // The grid must begin at exactly the reported lambdaMax, with no rounding between the
            // two. The preceding ASSERT guards the [0].
            EXPECT_TRUE(sameBits({c.field("lambda")[0]}, c.field("lambdaMax")));
            expectCleanCall(c);

            // The sweeps on the same grid: panelbrk called at each of its levels.
            PathArguments sweeps(p, empty);
            sweeps.option("Method", standin::createString("sweeps"));
            if (grid == &chosen) sweeps.option("NumLambda", standin::createScalar(7));
            if (grid == &chosen) sweeps.option("LambdaRatio", standin::createScalar(0.01));
            const CheckedCall s = checkedCall(2, sweeps);
            ASSERT_FALSE(s.raised) << s.identifier << ": " << s.message;
            EXPECT_TRUE(sameBits(s.field("lambda"), e.lambda));
            // The levels come from the direct certified result, so this also requires the grid to
            // be the same for both methods.
            EXPECT_TRUE(sameBits(s.theta, sweepsDirectly(p, e.lambda, 1e-8, 1e5, false)));
            expectCleanCall(s);
        }
    }
    // A 1 x 0 list is empty too.
    PathArguments row(p, {});
    // The constructor turns an empty list into a 0 x 1 array, so the other orientation has to be
    // put in by hand.
    row.replace(3, standin::createMatrix(1, 0, {}));
    const CheckedCall c = checkedCall(1, row);
    ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
    EXPECT_EQ(c.dims[2], mwSize(defaults.numLambda));
}

// MaxBreaks stops the path after the first level with more breaks; Theta and every per-lambda
// field of info hold the levels solved.
TEST(PathGatewayGoodCalls, MaxBreaksEndsThePathWhereTheLibraryDoes) {
    const Panel p = randomPanel(8, 12, 2, 19);
    // 100 is this test's mark for no limit: the gateway then gets Inf and the library the largest
    // int. The values 0 and 2 are passed on as they are.
    for (int maxBreaks : {0, 2, 100}) {
        SCOPED_TRACE(maxBreaks);
        PathArguments args(p, {});
        args.option("MaxBreaks", standin::createScalar(maxBreaks == 100 ? kInf : maxBreaks));
        const CheckedCall c = checkedCall(2, args);
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        const pathsolver::LambdaGridSettings grid;
        CertifiedSettings settings;
        settings.grid = &grid;
        settings.maxBreaks = maxBreaks == 100 ? std::numeric_limits<int>::max() : maxBreaks;
        const Expected e = certifiedDirectly(p, {}, settings);
        // Makes sure that the two small limits really cut the path short on this panel. Without it
        // the test could pass with MaxBreaks ignored on both sides.
        if (maxBreaks < 100) EXPECT_LT(e.solved, grid.numLambda);
        EXPECT_EQ(c.dims, (std::vector<mwSize>{12, 2, mwSize(e.solved)}));
        EXPECT_TRUE(sameBits(c.theta, e.theta));
        expectCertifiedInfo(c, e);
        expectCleanCall(c);

        PathArguments sweeps(p, {});
        sweeps.option("Method", standin::createString("sweeps"));
        sweeps.option("MaxBreaks", standin::createScalar(maxBreaks == 100 ? kInf : maxBreaks));
        const CheckedCall s = checkedCall(2, sweeps);
        ASSERT_FALSE(s.raised) << s.identifier << ": " << s.message;
        ASSERT_EQ(s.dims.size(), 3u);
        EXPECT_EQ(s.field("breaks").size(), s.dims[2]);
        // The last level is left out because it may be the one whose breaks exceeded the limit and
        // ended the path. Writing l + 1 < size instead of l < size - 1 avoids the unsigned
        // wrap-around if there were no levels.
        for (std::size_t l = 0; l + 1 < s.field("breaks").size(); ++l)
            EXPECT_LE(s.field("breaks")[l], maxBreaks);
        expectCleanCall(s);
    }
}

// Tol 0 with no limit returns, for both methods and for panelbrk's sweeps, and info says why.
TEST(PathGatewayGoodCalls, TolZeroWithoutALimitReturnsAndSaysItStalled) {
    const Panel p = randomPanel(6, 8, 2, 23);
    const std::vector<double> lambdas = {0.05, 0.005};
    for (const char* method : {"certified", "sweeps"}) {
        SCOPED_TRACE(method);
        const bool sweeps = std::string(method) == "sweeps";
        PathArguments args(p, lambdas);
        args.option("Method", standin::createString(method));
        args.option("Tol", standin::createScalar(0));
        // Each method has its own limit and refuses the other's name, so the option has to follow
        // the method. Inf removes the limit, leaving the solver's own stopping rule as the way
        // out.
        args.option(sweeps ? "MaxSweeps" : "MaxIterations", standin::createScalar(kInf));
        const CheckedCall c = checkedCall(2, args);
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        ASSERT_EQ(c.stalled.size(), lambdas.size());
        // Converged is accepted as well, because a level can meet a tolerance of exactly 0. What
        // is ruled out is a level that returns with neither flag set.
        for (std::size_t l = 0; l < lambdas.size(); ++l)
            EXPECT_TRUE(c.stalled[l] || c.converged[l]) << l;
        if (sweeps) {
            EXPECT_TRUE(sameBits(c.theta, sweepsDirectly(p, lambdas, 0, kInf, false)));
        } else {
            CertifiedSettings settings;
            settings.tol = 0;
            // The library counts iterations in an integer, so the host's Inf has this constant as
            // its counterpart.
            settings.maxIterations = pathsolver::kNoIterationLimit;
            EXPECT_TRUE(sameBits(c.theta, certifiedDirectly(p, lambdas, settings).theta));
        }
        expectCleanCall(c);
    }
}

// 'Threads' beyond the machine: the same bits, and the pool no larger than the machine.
TEST(PathGatewayGoodCalls, ThreadsBeyondTheMachineRunOnTheMachinesThreads) {
    const Panel p = randomPanel(300, 30, 3, 29);
    const std::vector<double> lambdas = {0.05, 0.005};
    for (const char* method : {"certified", "sweeps"}) {
        SCOPED_TRACE(method);
        PathArguments plain(p, lambdas);
        plain.option("Method", standin::createString(method));
        // No Threads option is given here, which makes the default run the reference for the two
        // oversized requests.
        const CheckedCall reference = checkedCall(1, plain);
        for (double threads : {1e9, kInf}) {
            PathArguments args(p, lambdas);
            args.option("Method", standin::createString(method));
            args.option("Threads", standin::createScalar(threads));
            const CheckedCall c = checkedCall(1, args);
            ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
            EXPECT_TRUE(sameBits(c.theta, reference.theta));
            expectCleanCall(c);
        }
    }
    // The process's threads: this one, the pool, and nothing per requested thread.
    std::size_t tasks = 0;
    // On Linux this directory has one entry per thread of the process. Names starting with a dot
    // are skipped, as "." and ".." are not threads. Where the directory cannot be opened the check
    // is left out.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) tasks += entry->d_name[0] != '.';
        closedir(dir);
        // The margin of 2 leaves room for threads beside the machine's count. It is small enough
        // that a thread per requested one, with 1e9 requested, could not pass.
        EXPECT_LE(tasks, static_cast<std::size_t>(panelbrk::availableThreads()) + 2);
    }
}

// Ctrl-C: whenever the host reports it, the call leaves with panelbrk:interrupted, having freed
// everything and created nothing it keeps.
TEST(PathGatewayInterrupts, CtrlCLeavesWithItsOwnErrorAndNothingBehind) {
    const Panel p = randomPanel(8, 12, 2, 31);
    for (const char* method : {"certified", "sweeps"}) {
        for (int nlhs : {1, 2}) {
            // The first poll, and later ones until the call no longer polls that often.
            std::size_t interrupted = 0;
            // Tries polls 1, 4, 13, 40, 121 and 364; the next value, 1093, ends the loop. The
            // growing steps reach both the start of a call and its later stages without a run for
            // each poll.
            for (std::size_t at = 1; at < 400; at = at * 3 + 1) {
                SCOPED_TRACE(std::string(method) + " nlhs " + std::to_string(nlhs) + " poll " +
                             std::to_string(at));
                PathArguments args(p, {0.1, 0.01, 0.001});
                args.option("Method", standin::createString(method));
                // A tolerance of 0 keeps the solver working longer, which gives the later
                // interrupts something to hit.
                args.option("Tol", standin::createScalar(0));
                // The host will report Ctrl-C at this poll. It is set back to 0 straight after the
                // call, ahead of the assertions, so that a failing ASSERT cannot leave an
                // interrupt armed for the next test.
                standin::requestInterrupt(at);
                const CheckedCall c = checkedCall(nlhs, args);
                const std::size_t polls = standin::interruptPolls();
                standin::requestInterrupt(0);
                // The call ended before the chosen poll, so it was not interrupted and must have
                // succeeded. Larger values of at would not be reached either, hence the break.
                if (polls < at) {
                    ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
                    expectCleanCall(c);
                    break;
                }
                ASSERT_TRUE(c.raised);
                EXPECT_EQ(c.identifier, "panelbrk:interrupted") << c.message;
                EXPECT_FALSE(c.hasTheta);
                expectCleanCall(c);
                ++interrupted;
            }
            // Two interrupted runs mean that polls 1 and 4 were both reached, so a call that polls
            // once at the start and then goes quiet fails here.
            EXPECT_GE(interrupted, 2u) << method << ": the call polls too seldom";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Warnings: said whether or not info is asked for, silenced by warning('off', id), errors with
// warning('error', id), and never a change of a bit.

TEST(PathGatewayWarnings, SayWhenAResultCannotBeTrustedWithOrWithoutInfo) {
    // A case with an empty identifiers list asserts silence: the result is sound and no warning
    // may be given. The messageParts are looked for in the first warning only, while identifiers
    // must match the complete list in order.
    struct WarningCase {
        const char* name;
        std::function<void(Panel&)> adjust;
        std::vector<std::pair<const char*, double>> options;
        const char* method;
        std::vector<std::string> identifiers;
        std::vector<std::string> messageParts;  // of the first warning
        std::vector<double> lambdas = {0.1, 0.01};
    };
    const auto none = [](Panel&) {};
    // Changes one off-diagonal element and leaves its mirror image alone, so W differs from its
    // transpose.
    const auto asymmetric = [](Panel& p) { p.W[1] += 0.2; };
    const WarningCase cases[] = {
        {"certified, converged", none, {}, "certified", {}, {}},
        {"sweeps, converged", none, {}, "sweeps", {}, {}},
        {"certified, one round", none, {{"MaxIterations", 1}, {"Tol", 0}}, "certified",
         {"panelbrk:notConverged"}, {"MaxIterations = 1", "lambdas(1) = 0.1", "Raise MaxIterations"}},
        {"sweeps, three sweeps", none, {{"MaxSweeps", 3}, {"Tol", 1e-14}}, "sweeps",
         {"panelbrk:notConverged"}, {"2 of the 2", "MaxSweeps = 3", "Tol = 1e-14"}},
        // The reproduction: all-zero Theta with no word unless info was asked for.
        {"certified, regressors near the smallest double",
         [](Panel& p) { for (double& x : p.X) x *= 1e-300; }, {}, "certified",
         {"panelbrk:notConverged"}, {"info.stalled", "underflow", "Rescale the columns of X"},
         {1e-300}},
        {"sweeps, regressors near the smallest double",
         [](Panel& p) { for (double& x : p.X) x *= 1e-300; }, {}, "sweeps",
         {"panelbrk:nonFinite"}, {"Theta(:,:,1)", "underflow"}, {1e-300}},
        {"sweeps, W zero", [](Panel& p) { std::fill(p.W.begin(), p.W.end(), 0.0); }, {}, "sweeps",
         {"panelbrk:nonFinite"}, {"W is zero"}},
        {"sweeps, asymmetric W", asymmetric, {}, "sweeps", {"panelbrk:notSymmetric"},
         {"W (input 3)", "(W + W')/2"}},
        {"certified, asymmetric W: solved as (W + W')/2", asymmetric, {}, "certified", {}, {}},
    };
    unsigned seed = 60;
    for (const WarningCase& w : cases) {
        SCOPED_TRACE(w.name);
        // Not const, because adjust edits the panel in place. That must happen before
        // PathArguments is built from it.
        Panel panel = randomPanel(5, 8, 2, seed++);
        w.adjust(panel);
        PathArguments args(panel, w.lambdas);
        args.option("Method", standin::createString(w.method));
        for (const auto& option : w.options) args.option(option.first, standin::createScalar(option.second));

        // The run with all three warnings off gives the reference Theta for the runs below. The
        // modes are reset right after the call and before any assertion, so a failing ASSERT
        // cannot silence later tests.
        standin::setWarningMode("panelbrk:notConverged", standin::WarningMode::off);
        standin::setWarningMode("panelbrk:nonFinite", standin::WarningMode::off);
        standin::setWarningMode("panelbrk:notSymmetric", standin::WarningMode::off);
        const CheckedCall silenced = checkedCall(2, args);
        standin::resetWarningModes();
        ASSERT_FALSE(silenced.raised) << silenced.identifier << ": " << silenced.message;
        EXPECT_TRUE(silenced.warnings.empty());

        for (int nlhs : {0, 1, 2}) {
            SCOPED_TRACE(nlhs);
            const CheckedCall shown = checkedCall(nlhs, args);
            ASSERT_FALSE(shown.raised) << shown.identifier << ": " << shown.message;
            // Giving a warning must not alter the numbers, and neither may the number of outputs
            // asked for, so each run is compared with the silenced one.
            EXPECT_TRUE(sameBits(shown.theta, silenced.theta));
            std::vector<std::string> identifiers;
            for (const standin::Warning& warning : shown.warnings) identifiers.push_back(warning.identifier);
            // An exact comparison, so a warning given twice or a second unexpected one fails as
            // well as a missing one.
            EXPECT_EQ(identifiers, w.identifiers);
            for (const std::string& part : w.messageParts) {
                ASSERT_FALSE(shown.warnings.empty());
                EXPECT_NE(shown.warnings[0].message.find(part), std::string::npos)
                    << shown.warnings[0].message;
            }
            expectCleanCall(shown);
        }

        if (w.identifiers.empty()) continue;
        // In this mode the warning call itself raises, which leaves the gateway at a point where
        // it would normally carry on. The checks that follow are about what it holds at that
        // moment.
        standin::setWarningMode(w.identifiers[0], standin::WarningMode::error);
        const CheckedCall raised = checkedCall(2, args);
        standin::resetWarningModes();
        EXPECT_TRUE(raised.raised);
        EXPECT_EQ(raised.identifier, w.identifiers[0]);
        EXPECT_FALSE(raised.hasTheta);
        // The counters are checked one by one instead of through expectCleanCall, which would also
        // demand that the host had no arrays to reclaim. That demand is not made of a warning
        // turned into an error.
        EXPECT_EQ(raised.leakedBlocks, 0);
        EXPECT_EQ(raised.leakedArrays, 0);
        EXPECT_EQ(raised.misuse, 0) << standin::lastHostMisuse();
    }
}

// ---------------------------------------------------------------------------------------------
// Bad calls: each breaks exactly one rule.

const mwSize kIntMax = static_cast<mwSize>(std::numeric_limits<int>::max());

// The spoil function receives the arguments of a good call and breaks one rule. Every string in
// messageParts must occur in the message, so the parts fix the input named and the reason given
// without fixing the full wording.
struct BadCall {
    const char* name;
    const char* identifier;
    std::vector<std::string> messageParts;
    std::function<void(PathArguments&)> spoil;
    int nlhs = 2;
    int nrhs = -1;  // -1: every argument made
};

// Makes an array whose class is the point of the case. The sizes are chosen to fit the panel, so
// that a size error does not come up in place of the class error.
mxArray* ofClass(ArrayClass c, mwSize rows = 1, mwSize cols = 1) {
    return standin::createArray(c, {rows, cols});
}

// A copy of a double array with one element changed.
mxArray* withValue(const mxArray* array, std::size_t index, double value) {
    std::vector<double> values = standin::doubleValues(array);
    values[index] = value;
    // Keeps the original dimensions, so the changed value is the one thing wrong with the new
    // array.
    return standin::createDouble(standin::dimensions(array), values);
}

TEST(PathGatewayBadCalls, RaiseTheirIdentifierBeforeCreatingAnything) {
    // M = 3, T = 4, K = 2, L = 3.
    const auto none = [](PathArguments&) {};
    // The index counts from 0 through the array column by column, while messages give places from
    // 1. In the 12x2 X, index 14 is 2 + 12*1, so the message says (3, 2). In the 3x3 W, index 7 is
    // 1 + 3*2, reported as (2, 3).
    const auto spoilWith = [](int position, double value, std::size_t index) {
        return [=](PathArguments& a) { a.replace(position, withValue(a[position], index, value)); };
    };
    // Takes a function that makes the value and not the value itself. The whole table is built
    // before the first case runs, and this way each host array is created only when its own case
    // is prepared.
    const auto opt = [](const char* name, std::function<mxArray*()> value) {
        return [=](PathArguments& a) { a.option(name, value()); };
    };
    // A bad value is reported at the value's input number, a misplaced or unknown option at its
    // name's. So a negative Tol is input 7, while MaxSweeps with the certified method is input 6.
    const BadCall calls[] = {
        {"four inputs", "panelbrk:tooFewInputs", {"panelbrk_path(y, X, W, lambdas, w", "given 4"}, none, 2, 4},
        {"three outputs", "panelbrk:tooManyOutputs", {"Too many output arguments", "asked for 3"}, none, 3},

        {"complex y", "panelbrk:notRealDouble", {"y (input 1)", "(complex)"},
         [](PathArguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {12, 1}, true)); }},
        {"sparse X", "panelbrk:notRealDouble", {"X (input 2)", "(sparse)"},
         [](PathArguments& a) { a.replace(1, standin::createSparse(12, 2, 3)); }},
        {"single W", "panelbrk:notRealDouble", {"W (input 3)", "single"},
         [](PathArguments& a) { a.replace(2, ofClass(ArrayClass::Single, 3, 3)); }},
        {"logical W", "panelbrk:notRealDouble", {"W (input 3)", "class logical", "double(...)"},
         [](PathArguments& a) { a.replace(2, ofClass(ArrayClass::Logical, 3, 3)); }},
        {"int32 lambdas", "panelbrk:notRealDouble", {"lambdas (input 4)", "int32"},
         [](PathArguments& a) { a.replace(3, ofClass(ArrayClass::Int32, 3, 1)); }},
        {"cell w", "panelbrk:notRealDouble", {"w (input 5)", "cell"},
         [](PathArguments& a) { a.replace(4, ofClass(ArrayClass::Cell, 3, 1)); }},

        {"w a row", "panelbrk:wNotColumn", {"w (input 5)", "1x3"},
         [](PathArguments& a) { a.replace(4, standin::createMatrix(1, 3, {1, 1, 1})); }},
        {"X 12x1x2", "panelbrk:notMatrix", {"X (input 2)", "12x1x2"},
         [](PathArguments& a) { a.replace(1, standin::createArray(ArrayClass::Double, {12, 1, 2})); }},
        {"W 3x3x2", "panelbrk:notMatrix", {"W (input 3)"},
         [](PathArguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {3, 3, 2})); }},
        {"y 4x3", "panelbrk:notVector", {"y (input 1)", "4x3"},
         [](PathArguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {4, 3})); }},
        {"lambdas 2x2", "panelbrk:notVector", {"lambdas (input 4)", "2x2"},
         [](PathArguments& a) { a.replace(3, standin::createMatrix(2, 2, {0.1, 0.2, 0.3, 0.4})); }},
        {"lambdas 1x1x3", "panelbrk:notVector", {"lambdas (input 4)"},
         [](PathArguments& a) { a.replace(3, standin::createDouble({1, 1, 3}, {0.1, 0.2, 0.3})); }},
        
        {"a name without a value", "panelbrk:nameValuePair", {"input 6"},
         [](PathArguments& a) { a.append(standin::createString("Tol")); }},
        {"a number as a name", "panelbrk:nameValuePair", {"Input 6", "double"},
         [](PathArguments& a) { a.append(standin::createScalar(1)); a.append(standin::createScalar(1)); }},
        {"a char matrix as a name", "panelbrk:nameValuePair", {"Input 6", "2x3"},
         [](PathArguments& a) { a.append(standin::createArray(ArrayClass::Char, {2, 3})); a.append(standin::createScalar(1)); }},
        {"unknown option", "panelbrk:unknownOption", {"'Lambda'", "input 6", "MaxSweeps"},
         opt("Lambda", [] { return standin::createScalar(1); })},
        {"option name too long", "panelbrk:unknownOption", {"input 6", "36 characters"},
         opt("MethodMethodMethodMethodMethodMethod", [] { return standin::createScalar(1); })},
        {"an unknown name of 31 characters, the longest read", "panelbrk:unknownOption",
         {"'" + std::string(31, 'x') + "' (input 6)"},
         opt("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", [] { return standin::createScalar(1); })},
        {"Method unknown", "panelbrk:invalidOption", {"Method (input 7)", "'certified' or 'sweeps'"},
         opt("Method", [] { return standin::createString("newton"); })},
        {"Method a number", "panelbrk:invalidOption", {"Method (input 7)"},
         opt("Method", [] { return standin::createScalar(1); })},
        {"Tol negative", "panelbrk:invalidOption", {"Tol (input 7)", "non-negative"},
         opt("Tol", [] { return standin::createScalar(-1e-8); })},
        {"Tol NaN", "panelbrk:invalidOption", {"Tol (input 7)"},
         opt("Tol", [] { return standin::createScalar(kNaN); })},
        {"Tol a pair", "panelbrk:invalidOption", {"Tol (input 7)", "1x2"},
         opt("Tol", [] { return standin::createMatrix(1, 2, {1e-8, 1e-9}); })},
        {"MaxIterations fractional", "panelbrk:invalidOption", {"MaxIterations (input 7)", "whole"},
         opt("MaxIterations", [] { return standin::createScalar(2.5); })},
        {"MaxIterations zero", "panelbrk:invalidOption", {"MaxIterations (input 7)"},
         opt("MaxIterations", [] { return standin::createScalar(0); })},
        {"WarmStart 2", "panelbrk:invalidOption", {"WarmStart (input 7)", "true or false"},
         opt("WarmStart", [] { return standin::createScalar(2); })},
        {"WarmStart a string", "panelbrk:invalidOption", {"WarmStart (input 7)", "char"},
         opt("WarmStart", [] { return standin::createString("yes"); })},
        {"Threads negative", "panelbrk:invalidOption", {"Threads (input 7)"},
         opt("Threads", [] { return standin::createScalar(-1); })},
        {"Threads fractional", "panelbrk:invalidOption", {"Threads (input 7)"},
         opt("Threads", [] { return standin::createScalar(1.5); })},
        {"Theta0 int8", "panelbrk:invalidOption", {"Theta0 (input 7)"},
         opt("Theta0", [] { return ofClass(ArrayClass::Int8, 4, 2); })},
        {"MaxSweeps for the certified method", "panelbrk:invalidOption", {"MaxSweeps (input 6)", "'sweeps' only"},
         opt("MaxSweeps", [] { return standin::createScalar(100); })},
        {"MaxIterations for the sweeps", "panelbrk:invalidOption", {"MaxIterations (input 8)", "'certified' only"},
         [](PathArguments& a) {
             // Method takes inputs 6 and 7, which moves the name of the second option to input 8
             // and its value to input 9.
             a.option("Method", standin::createString("sweeps"));
             a.option("MaxIterations", standin::createScalar(100));
         }},
        {"MaxSweeps zero", "panelbrk:invalidOption", {"MaxSweeps (input 9)", "whole number"},
         [](PathArguments& a) {
             a.option("Method", standin::createString("sweeps"));
             a.option("MaxSweeps", standin::createScalar(0));
         }},
        {"MaxSweeps 1e-300", "panelbrk:invalidOption", {"MaxSweeps (input 9)", ">= 1"},
         [](PathArguments& a) {
             a.option("Method", standin::createString("sweeps"));
             a.option("MaxSweeps", standin::createScalar(1e-300));
         }},
        {"NumLambda with lambdas given", "panelbrk:invalidOption", {"NumLambda (input 6)", "lambdas holds 3"},
         opt("NumLambda", [] { return standin::createScalar(10); })},
        {"NumLambda 0", "panelbrk:invalidOption", {"NumLambda (input 7)", ">= 1"},
         [](PathArguments& a) {
             // The list has to be emptied first. With three lambdas present NumLambda would be
             // refused for being given at all, and the check of its value would not be reached.
             a.replace(3, standin::createMatrix(0, 0, {}));
             a.option("NumLambda", standin::createScalar(0));
         }},
        {"LambdaRatio 1", "panelbrk:invalidOption", {"LambdaRatio (input 7)", "between 0 and 1"},
         [](PathArguments& a) {
             // Emptied for the same reason as in the NumLambda case, so that the value 1 is what
             // breaks the rule: the ratio must lie strictly between 0 and 1.
             a.replace(3, standin::createMatrix(0, 0, {}));
             a.option("LambdaRatio", standin::createScalar(1));
         }},
        {"MaxBreaks -1", "panelbrk:invalidOption", {"MaxBreaks (input 7)", "whole number"},
         opt("MaxBreaks", [] { return standin::createScalar(-1); })},
        {"MaxSweeps 2.5", "panelbrk:invalidOption", {"MaxSweeps (input 9)", "whole number"},
         [](PathArguments& a) {
             a.option("Method", standin::createString("sweeps"));
             a.option("MaxSweeps", standin::createScalar(2.5));
         }},

        {"rows of X not a multiple of T", "panelbrk:sizeMismatch", {"X (input 2)", "multiple of T = 4"},
         [](PathArguments& a) { a.replace(1, standin::createArray(ArrayClass::Double, {10, 2})); }},
        {"y one short", "panelbrk:sizeMismatch", {"y (input 1)", "M*T = 12"},
         [](PathArguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {11, 1})); }},
        {"W of another M", "panelbrk:sizeMismatch", {"W (input 3)", "or [] for the identity"},
         [](PathArguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {4, 4})); }},
        {"W 0x3", "panelbrk:sizeMismatch", {"W (input 3)", "0x3"},
         [](PathArguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {0, 3})); }},
        {"Theta0 transposed", "panelbrk:sizeMismatch", {"Theta0 (input 7)", "4x2", "2x4"},
         opt("Theta0", [] { return standin::createArray(ArrayClass::Double, {2, 4}); })},
        {"Theta0 empty", "panelbrk:sizeMismatch", {"Theta0 (input 7)", "0x0"},
         opt("Theta0", [] { return standin::createMatrix(0, 0, {}); })},

        {"T beyond int", "panelbrk:tooLarge", {"w (input 5)"},
         [](PathArguments& a) { a.replace(4, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, 1})); }},
        {"K*K beyond int", "panelbrk:tooLarge", {"K*K = 2500000000"},
         [](PathArguments& a) {
             // y, X and W are sized together so that M = 1 and T = 4 agree and only K is at fault.
             // K*K is 50000 * 50000 = 2500000000, above the largest int, 2147483647, although K
             // itself fits easily.
             a.replace(0, standin::createArray(ArrayClass::Double, {4, 1}));
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {4, 50000}));
             a.replace(2, standin::createArray(ArrayClass::Double, {1, 1}));
         }},
        {"T*K*L beyond the address space", "panelbrk:tooLarge", {"T*K*L"},
         [](PathArguments& a) {
             // M = 1, T = 2^30, K = 1, L = 2^31 - 1, declared without storage
             const mwSize T = mwSize(1) << 30;
             // Each dimension fits in an int by itself. Theta would need 2^30 * (2^31 - 1) doubles
             // of 8 bytes, which is 2^64 - 2^33 bytes. The arrays have no storage behind them, so
             // the size check must come before any element is read.
             a.replace(0, standin::createWithoutStorage(ArrayClass::Double, {T, 1}));
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {T, 1}));
             a.replace(2, standin::createArray(ArrayClass::Double, {1, 1}));
             a.replace(3, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, 1}));
             a.replace(4, standin::createWithoutStorage(ArrayClass::Double, {T - 1, 1}));
         }},
        {"L beyond int", "panelbrk:tooLarge", {"lambdas (input 4)"},
         [](PathArguments& a) { a.replace(3, standin::createWithoutStorage(ArrayClass::Double, {kIntMax + 1, 1})); }},

        {"NaN in y", "panelbrk:nonFinite", {"y (input 1)", "element 5 is NaN"}, spoilWith(0, kNaN, 4)},
        {"Inf in X", "panelbrk:nonFinite", {"X (input 2)", "element (3, 2) is Inf"}, spoilWith(1, kInf, 14)},
        {"-Inf in W", "panelbrk:nonFinite", {"W (input 3)", "element (2, 3) is -Inf"}, spoilWith(2, -kInf, 7)},
        {"NaN lambda", "panelbrk:nonFinite", {"lambdas (input 4)", "element 2 is NaN"}, spoilWith(3, kNaN, 1)},
        {"Inf lambda", "panelbrk:nonFinite", {"lambdas (input 4)", "Inf"}, spoilWith(3, kInf, 0)},
        {"NaN weight", "panelbrk:nonFinite", {"w (input 5)", "element 3"}, spoilWith(4, kNaN, 2)},
        {"NaN in Theta0", "panelbrk:nonFinite", {"Theta0 (input 7)"},
         opt("Theta0", [] { return standin::createMatrix(4, 2, {0, 0, 0, kNaN, 0, 0, 0, 0}); })},
        {"negative lambda", "panelbrk:negative", {"lambdas (input 4)", "element 3 is -0.1"}, spoilWith(3, -0.1, 2)},
        {"negative weight", "panelbrk:negative", {"w (input 5)", "element 1"}, spoilWith(4, -1, 0)},
        {"NaN in the sweeps' data too", "panelbrk:nonFinite", {"y (input 1)"},
         [](PathArguments& a) {
             // The same fault as in the y case above, with the other method chosen, to show that
             // the check of the data does not depend on Method.
             a.replace(0, withValue(a[0], 0, kNaN));
             a.option("Method", standin::createString("sweeps"));
         }},
    };
    for (const BadCall& call : calls) {
        SCOPED_TRACE(call.name);
        // Made afresh for each case, so what one spoil function does cannot reach the next.
        const Panel panel = randomPanel(3, 4, 2, 7);
        PathArguments args(panel, {0.1, 0.05, 0.01});
        call.spoil(args);
        const CheckedCall c = checkedCall(call.nlhs, args, 0, 0, call.nrhs);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, call.identifier) << c.message;
        for (const std::string& part : call.messageParts)
            EXPECT_NE(c.message.find(part), std::string::npos) << c.message;
        EXPECT_FALSE(c.hasTheta);
        // Together with the next check this fixes the order of work in the gateway: arguments are
        // examined completely before the first host array or heap block is made. Moving an
        // allocation ahead of the checks fails here even if it is released properly.
        EXPECT_EQ(c.hostAllocations, 0u);
        EXPECT_EQ(c.newCalls, 0);
        expectCleanCall(c);
    }
}

// A name too long for the gateway's buffer, after a valid option: Octave's mxGetString then
// writes nothing, MATLAB's a truncated copy, and neither may reach the message.
TEST(PathGatewayBadCalls, AnOverlongOptionNameIsReportedOnEitherHost) {
    for (standin::HostFlavour host : {standin::HostFlavour::octave, standin::HostFlavour::matlab}) {
        SCOPED_TRACE(host == standin::HostFlavour::octave ? "Octave" : "MATLAB");
        standin::setHostFlavour(host);
        PathArguments args(randomPanel(3, 4, 2, 7), {0.1});
        // The valid option comes first so that its name has already passed through the gateway's
        // buffer. If the buffer were then printed for the long name, an untouched one would show
        // 'Threads' and a truncated copy a run of x's; both are looked for below.
        args.option("Threads", standin::createScalar(1));
        args.option(std::string(40, 'x'), standin::createScalar(1));
        const CheckedCall c = checkedCall(1, args);
        standin::setHostFlavour(standin::HostFlavour::octave);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "panelbrk:unknownOption");
        EXPECT_NE(c.message.find("input 8 is a name of 40 characters"), std::string::npos)
            << c.message;
        EXPECT_EQ(c.message.find("'Threads'"), std::string::npos) << c.message;
        EXPECT_EQ(c.message.find("xxx"), std::string::npos) << c.message;
        expectCleanCall(c);
    }
}

// Finite data whose moments overflow are named as such, not as an indefinite W (there is none).
TEST(PathGatewayBadCalls, MomentsThatOverflowAreNamedWithWhatToRescale) {
    Panel p = randomPanel(4, 6, 2, 13, WeightShape::identity);
    // The elements of X stay finite, so the check for NaN and Inf lets them through. Their squares
    // are of the order of 1e320, beyond the largest double of about 1.8e308, so the overflow
    // appears in the moments.
    for (double& x : p.X) x *= 1e160;
    for (const char* method : {"certified", "sweeps"}) {
        SCOPED_TRACE(method);
        // The sweeps are given an empty list so that the call needs lambdaMax for its grid, which
        // is computed from the moments. The certified solver needs no such help and gets a level
        // of its own.
        PathArguments args(p, std::string(method) == "sweeps" ? std::vector<double>{}
                                                              : std::vector<double>{0.1},
                           true);
        args.option("Method", standin::createString(method));
        const CheckedCall c = checkedCall(2, args);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "panelbrk:overflow") << c.message;
        EXPECT_NE(c.message.find("Rescale y and the columns of X"), std::string::npos) << c.message;
        EXPECT_FALSE(c.hasTheta);
        expectCleanCall(c);
    }
}

TEST(PathGatewayBadCalls, AnIndefiniteWeightMatrixIsNotConvexForTheCertifiedSolver) {
    Panel p = randomPanel(4, 6, 2, 13, WeightShape::identity);
    // W becomes diag(-3, 1, 1, 1), whose eigenvalue -3 makes it indefinite while it stays
    // symmetric. The panel was made with identity weights, but args is built without the identity
    // flag, so this W is really sent.
    for (int i = 0; i < p.M; ++i) p.W[i + p.M * i] = i == 0 ? -3.0 : 1.0;
    PathArguments args(p, {0.1, 0.01});
    const CheckedCall c = checkedCall(2, args);
    ASSERT_TRUE(c.raised);
    EXPECT_EQ(c.identifier, "panelbrk:notConvex");
    EXPECT_NE(c.message.find("positive semidefinite"), std::string::npos) << c.message;
    EXPECT_FALSE(c.hasTheta);
    expectCleanCall(c);

    // The sweeps take such a W, as panelbrk does; lambdaMax then does not exist.
    PathArguments sweeps(p, {0.1, 0.01});
    sweeps.option("Method", standin::createString("sweeps"));
    const CheckedCall s = checkedCall(2, sweeps);
    ASSERT_FALSE(s.raised) << s.identifier << ": " << s.message;
    // The check is on Theta alone and against the direct calls, so it says that the sweeps' result
    // is passed on unchanged and not that it minimises anything.
    EXPECT_TRUE(sameBits(s.theta, sweepsDirectly(p, {0.1, 0.01}, 1e-8, 1e5, false)));
    expectCleanCall(s);
}

// ---------------------------------------------------------------------------------------------
// Running out of memory

TEST(PathGatewayOutOfMemory, EveryFailedAllocationOfACallIsReportedAndReleased) {
    const Panel p = randomPanel(5, 6, 2, 21);
    const std::vector<double> lambdas = {0.2, 0.02, 0.002};
    for (const char* method : {"certified", "sweeps"}) {
        SCOPED_TRACE(method);
        // The sweeps run with W = [] and the certified solver with a full W, so both ways of
        // supplying the weights are taken through the failing allocations.
        PathArguments args(p, lambdas, std::string(method) == "sweeps");
        args.option("Method", standin::createString(method));
        // The undisturbed run counts the allocations of each kind and so sets the length of both
        // loops below. That works because this small call makes the same allocations in the same
        // order each time.
        const CheckedCall full = checkedCall(2, args);
        ASSERT_FALSE(full.raised) << full.identifier << ": " << full.message;
        ASSERT_GT(full.newCalls, 1);
        for (long n = 1; n <= full.newCalls; ++n) {
            SCOPED_TRACE("failing operator new " + std::to_string(n));
            const CheckedCall c = checkedCall(2, args, n);
            // Each failure must surface. A call that swallowed one and returned a Theta would fail
            // here, even if the values were right.
            ASSERT_TRUE(c.raised);
            // The host's own allocations fail with its error; the libraries' with ours.
            EXPECT_TRUE(c.identifier == "panelbrk:outOfMemory" || c.identifier == "MATLAB:nomem")
                << c.identifier << ": " << c.message;
            EXPECT_FALSE(c.hasTheta);
            expectCleanCall(c);
        }
        for (std::size_t n = 1; n <= full.hostAllocations; ++n) {
            SCOPED_TRACE("failing host allocation " + std::to_string(n));
            const CheckedCall c = checkedCall(2, args, 0, n);
            ASSERT_TRUE(c.raised);
            EXPECT_EQ(c.identifier, "MATLAB:nomem");
            expectCleanCall(c);
        }
        // After all those failures a normal call must give the first run's bits, which shows that
        // no state kept between calls was left half changed.
        const CheckedCall after = checkedCall(2, args);
        EXPECT_TRUE(sameBits(after.theta, full.theta));
    }
}

TEST(PathGatewayOutOfMemory, ThreadedCallsReleaseEverythingToo) {
    // Large enough for the tables of both methods to use several threads.
    const Panel p = randomPanel(300, 30, 3, 23);
    const std::vector<double> lambdas = {0.05, 0.005};
    for (const char* method : {"certified", "sweeps"}) {
        SCOPED_TRACE(method);
        PathArguments args(p, lambdas);
        args.option("Method", standin::createString(method));
        args.option("Threads", standin::createScalar(4));
        // One output is enough here, since the interest is in memory taken while several threads
        // build the tables. The run also provides the reference bits and the number of allocations
        // to fail in turn.
        const CheckedCall full = checkedCall(1, args);
        ASSERT_FALSE(full.raised);
        expectCleanCall(full);
        for (long n = 1; n <= full.newCalls; ++n) {
            SCOPED_TRACE("failing operator new " + std::to_string(n));
            const CheckedCall c = checkedCall(1, args, n);
            // A thread that cannot start leaves its work to the others, with the same bits.
            if (!c.raised) {
                EXPECT_TRUE(sameBits(c.theta, full.theta));
            } else {
                EXPECT_TRUE(c.identifier == "panelbrk:outOfMemory" || c.identifier == "MATLAB:nomem")
                    << c.identifier << ": " << c.message;
            }
            expectCleanCall(c);
        }
    }
}

// Observed: the rows of the pairs marked false read as zeros whatever they hold, and Q is scaled
// by 1/N, so the path is that of the zero-filled panel at the levels lambda*N/(M*T), bit for
// bit, for both methods; the copy of y and X the junk rows force is released on every failed
// allocation.
TEST(PathGatewayGoodCalls, ObservedPairsAreThoseOfTheZeroFilledPanel) {
    const Panel p = randomPanel(6, 7, 2, 23);
    const int R = p.M * p.T;
    std::vector<bool> observed(static_cast<std::size_t>(R), true);  // M x T, column-major
    // These count column by column through the M x T pattern, M = 6. Index 8 is 2 + 6*1, unit 2 in
    // period 1, both from 0, and 41 is 5 + 6*6, the last unit in the last period. With four pairs
    // missing, N becomes 42 - 4 = 38.
    for (int missing : {1, 8, 20, 41}) observed[static_cast<std::size_t>(missing)] = false;
    Panel zeroFilled = p;
    Panel junk = p;
    int N = 0;
    for (int i = 0; i < p.M; ++i) {
        for (int t = 0; t < p.T; ++t) {
            // The data rows run through the periods of one unit before the next, the opposite
            // order to the pattern. The pair of unit 2 and period 1 is element 8 of observed but
            // row 2*7 + 1 = 15 of y and X. Mixing up the two would blank the wrong rows.
            const std::size_t row = static_cast<std::size_t>(i) * p.T + t;
            if (observed[static_cast<std::size_t>(i + p.M * t)]) {
                ++N;
                continue;
            }
            zeroFilled.y[row] = 0.0;
            // NaN here and Inf in X are values the gateway refuses in observed rows. The call can
            // succeed only if these rows are left out of the finiteness check as well as out of
            // the sums.
            junk.y[row] = kNaN;
            for (int k = 0; k < p.K; ++k) {
                zeroFilled.X[row + static_cast<std::size_t>(R) * k] = 0.0;
                junk.X[row + static_cast<std::size_t>(R) * k] = kInf;
            }
        }
    }
    const std::vector<double> lambdas = {0.3, 0.03, 0.003};
    std::vector<double> scaled;
    // Here the factor is 38/42. lambda * N is formed first and in double, so there is no integer
    // division. A different grouping could round differently, and the comparison below is by bits.
    for (double lambda : lambdas) scaled.push_back(lambda * N / R);
    for (const char* method : {"certified", "sweeps"}) {
        SCOPED_TRACE(method);
        PathArguments args(junk, lambdas);
        args.option("Method", standin::createString(method));
        mxArray* pattern = standin::createArray(
            ArrayClass::Logical, {static_cast<mwSize>(p.M), static_cast<mwSize>(p.T)});
        // observed and the host's logical array are both in column order, so one running index
        // serves for the two.
        for (int n = 0; n < R; ++n) mxGetLogicals(pattern)[n] = observed[static_cast<std::size_t>(n)];
        args.option("Observed", pattern);
        const CheckedCall c = checkedCall(2, args);
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        PathArguments plain(zeroFilled, scaled);
        plain.option("Method", standin::createString(method));
        const CheckedCall z = checkedCall(2, plain);
        ASSERT_FALSE(z.raised) << z.identifier << ": " << z.message;
        EXPECT_TRUE(sameBits(c.theta, z.theta));
        // The scaling stays internal: info must show the levels the caller gave, not the values in
        // scaled.
        EXPECT_TRUE(sameBits(c.field("lambda"), lambdas));
        expectCleanCall(c);
        // The second call's allocations are not part of this count. Failing each one in the
        // Observed call covers the buffers that the unobserved rows make necessary in addition to
        // the usual ones.
        for (long n = 1; n <= c.newCalls; ++n) {
            SCOPED_TRACE("failing operator new " + std::to_string(n));
            const CheckedCall failed = checkedCall(2, args, n);
            ASSERT_TRUE(failed.raised);
            // The host's own allocations fail with its error; the libraries' with ours.
            EXPECT_TRUE(failed.identifier == "panelbrk:outOfMemory" ||
                        failed.identifier == "MATLAB:nomem")
                << failed.identifier << ": " << failed.message;
            EXPECT_FALSE(failed.hasTheta);
            expectCleanCall(failed);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A sparse W: the sweeps give full(W)'s bits (their tables add the same terms in the same order);
// the certified solver's sparse pass sums in another order, so its path agrees to rounding and its
// info says the same structure. A stored NaN is named by its place in W.

TEST(PathGatewaySparseW, GivesTheFitOfFullW) {
    Panel p = randomPanel(8, 9, 2, 91, WeightShape::banded);
    // Clears the elements more than one step off the diagonal, which leaves W tridiagonal with
    // exact zeros elsewhere. The full and the sparse input are both made from this matrix, so they
    // describe the same weights.
    for (int c = 0; c < p.M; ++c)
        for (int r = 0; r < p.M; ++r)
            if (std::abs(r - c) > 1) p.W[r + p.M * c] = 0.0;
    const std::vector<double> lambdas = {0.2, 0.02, 0.002};
    for (const char* method : {"sweeps", "certified"}) {
        SCOPED_TRACE(method);
        PathArguments full(p, lambdas), sparse(p, lambdas);
        sparse.replace(2, standin::createSparseMatrix(8, 8, p.W));
        full.option("Method", standin::createString(method));
        sparse.option("Method", standin::createString(method));
        const CheckedCall expected = checkedCall(2, full), c = checkedCall(2, sparse);
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        // The sizes must agree before the element loop below indexes both vectors.
        ASSERT_EQ(c.theta.size(), expected.theta.size());
        if (std::string(method) == "sweeps") {
            EXPECT_TRUE(sameBits(c.theta, expected.theta));
        } else {
            for (std::size_t i = 0; i < c.theta.size(); ++i)
                EXPECT_NEAR(c.theta[i], expected.theta[i], 1e-7) << i;
            EXPECT_EQ(c.weightStructure, expected.weightStructure);
        }
        expectCleanCall(c);
    }

    PathArguments bad(p, lambdas);
    std::vector<double> W = p.W;
    // Row 3 and column 4 counted from 0, which the message gives as (4, 5). The place lies within
    // the tridiagonal band. In sparse storage its position among the stored values is not 3 + 8*4
    // = 35, so the gateway has to work out the row and column from the sparse structure.
    W[3 + 8 * 4] = kNaN;
    bad.replace(2, standin::createSparseMatrix(8, 8, W));
    const CheckedCall c = checkedCall(2, bad);
    ASSERT_TRUE(c.raised);
    EXPECT_EQ(c.identifier, "panelbrk:nonFinite");
    EXPECT_NE(c.message.find("W (input 3)"), std::string::npos) << c.message;
    EXPECT_NE(c.message.find("element (4, 5)"), std::string::npos) << c.message;
    expectCleanCall(c);
}
