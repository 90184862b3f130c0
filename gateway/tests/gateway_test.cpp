// The gateway through the stand-in host: good calls give the estimator's bits, bad calls get
// their identifier, and no call leaks, changes an input or misuses the host.
#include <gtest/gtest.h>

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

#include "estimator/estimate_break_path.h"
#include "standin_host.h"
#include "tests/support/counting_allocator.h"

// Every operator new of this program is counted (tests/support/counting_allocator), so that a
// test sees heap blocks that a call left behind and can walk allocation failures through a call.
// The failure is armed only while mexFunction runs, counting from its first allocation.
namespace {
// Which operator new of the coming call fails, counting from 1; with 0 none fails, but the calls
// are still counted. It is global because the entry hooks are plain function pointers without
// arguments, so checkedCall can reach them only through shared state.
long g_failInCallAt = 0;
long g_newCallsInCall = 0;
void enterCall() { panelbrk::allocations::arm(g_failInCallAt); }
void leaveCall() {
    // The count is read before disarming, so it covers the span of mexFunction and nothing the
    // wrapper allocates afterwards.
    g_newCallsInCall = panelbrk::allocations::counted();
    panelbrk::allocations::disarm();
}
}  // namespace

namespace {

using standin::ArrayClass;

// With R = M*T, the shapes are y R, X R x K, W M x M, theta0 T x K and w T-1, all column-major.
// maxSweeps is a double because both the estimator and the host scalar take it as one.
struct Panel {
    int M = 0, T = 0, K = 0;
    std::vector<double> y, X, W, theta0, w;
    double lambda = 0.05, tol = 1e-10, maxSweeps = 500;
};

// Unit-major panel with symmetric W and a few breaks for the estimator to find.
Panel randomPanel(int M, int T, int K, unsigned seed) {
    // The engine's sequence is fixed by the C++ standard, but the mapping done by
    // uniform_real_distribution is not. Panels may therefore differ between standard libraries, so
    // a test should compare with estimate() on the same panel and not with stored numbers.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Panel p;
    p.M = M;
    p.T = T;
    p.K = K;
    const int R = M * T;
    // The cast comes before the multiplication, so R * K is formed in size_t and not in int.
    p.X.resize(static_cast<std::size_t>(R) * K);
    for (double& v : p.X) v = u(rng);
    p.y.resize(R);
    for (int i = 0; i < M; ++i) {
        for (int t = 0; t < T; ++t) {
            double fit = 0.0;
            for (int k = 0; k < K; ++k) {
                // All coefficients drop by 1.5 at period T/2. With T = 6, regressor 1 has 1.25 in
                // periods 0 to 2 and -0.25 in periods 3 to 5. With T = 1, T/2 is 0 and the lower
                // level applies throughout.
                const double beta = (t < T / 2 ? 1.0 : -0.5) + 0.25 * k;
                // The periods of one unit are adjacent rows. With M = 5 and T = 6, unit 2 at
                // period 3 is row 15, and its value for regressor 1 is at 15 + 30 = 45.
                fit += beta * p.X[(i * T + t) + static_cast<std::size_t>(R) * k];
            }
            p.y[i * T + t] = fit + 0.1 * u(rng);
        }
    }
    p.W.assign(static_cast<std::size_t>(M) * M, 0.0);
    for (int a = 0; a < M; ++a) {
        p.W[a + M * a] = 1.0;
        for (int b = a + 1; b < M; ++b) {
            // One draw fills both triangles, which keeps W exactly symmetric. The entries stay
            // within 0.2 in size, so with M = 5 the off-diagonal part of a row sums to at most
            // 0.8, below the 1 on the diagonal.
            const double v = 0.2 * u(rng);
            p.W[a + M * b] = v;
            p.W[b + M * a] = v;
        }
    }
    p.theta0.resize(static_cast<std::size_t>(T) * K);
    for (double& v : p.theta0) v = 0.1 * u(rng);
    // Without the guard, T = 0 would ask resize for -1 converted to a huge size. T = 1 gives an
    // empty w, as there is no step between periods to weight.
    p.w.resize(T > 0 ? T - 1 : 0);
    // Maps a draw from [-1, 1) to [0.5, 1.5), so the weights are positive: -1 gives 0.5 and 0
    // gives 1.0.
    for (double& v : p.w) v = 0.5 + 0.5 * (u(rng) + 1.0);
    return p;
}

// The reference result: calls the C++ API directly on the panel's own vectors, bypassing the host
// arrays. The scalars go in by address, and theta must already have room for T x K values because
// the estimator writes through a bare pointer.
std::vector<double> estimate(const Panel& p) {
    std::vector<double> theta(static_cast<std::size_t>(p.T) * p.K, 0.0);
    panelbrk::estimateBreakPath(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, &p.lambda,
                                p.theta0.data(), p.w.data(), &p.tol, &p.maxSweeps, theta.data());
    return theta;
}

// The eight inputs of a call as stand-in arrays, plus any extra ones; owns them.
struct Arguments {
    // In the order mexFunction receives them, so index 0 is input 1 (y) and index 5 is input 6
    // (w). The rows of the test tables rely on these positions.
    std::vector<mxArray*> arrays;

    // T must be at least 1 here, since p.T - 1 is converted to an unsigned mwSize and would wrap
    // for T = 0. T = 1 gives w the shape 0x1, and M = 0 gives X the shape 0xK.
    explicit Arguments(const Panel& p) {
        const mwSize R = static_cast<mwSize>(p.M) * p.T;
        arrays = {standin::createMatrix(R, 1, p.y),
                  standin::createMatrix(R, p.K, p.X),
                  standin::createMatrix(p.M, p.M, p.W),
                  standin::createScalar(p.lambda),
                  standin::createMatrix(p.T, p.K, p.theta0),
                  standin::createMatrix(p.T - 1, 1, p.w),
                  standin::createScalar(p.tol),
                  standin::createScalar(p.maxSweeps)};
    }
    // Also runs when a failed ASSERT leaves the test early, so one failing row does not leave its
    // inputs alive for later tests.
    ~Arguments() {
        for (mxArray* a : arrays) standin::destroyArray(a);
    }
    // A copy would hold the same pointers, and both destructors would destroy them.
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // Takes ownership of array and frees the one it displaces. The new array is built before this
    // body runs, so it may be made from the values of the old one at the same position.
    void replace(int position, mxArray* array) {
        standin::destroyArray(arrays[position]);
        arrays[position] = array;
    }
    // The call sees an appended array only if nrhs is raised along with it.
    void append(mxArray* array) { arrays.push_back(array); }
    // Borrowed pointers, valid until the next replace or append, or until this object is
    // destroyed.
    std::vector<const mxArray*> pointers() const {
        return std::vector<const mxArray*>(arrays.begin(), arrays.end());
    }
    // Byte copies rather than values, so an input holding NaN still compares equal to itself when
    // it was not touched.
    std::vector<std::vector<unsigned char>> snapshots() const {
        std::vector<std::vector<unsigned char>> out;
        for (const mxArray* a : arrays) out.push_back(standin::snapshot(a));
        return out;
    }
};

// What a call did, with the heap blocks and host arrays it left behind.
struct CheckedCall {
    bool raised = false;
    std::string identifier, message;
    bool hasResult = false;
    std::vector<mwSize> dims;
    std::vector<double> result;
    std::size_t arraysReclaimed = 0;
    std::size_t hostAllocations = 0;
    long newCalls = 0;  // operator new calls while mexFunction ran
    // The differences are signed, so a count that falls during the call shows up as a negative
    // number instead of wrapping around.
    long leakedBlocks = 0;
    long leakedArrays = 0;
    long misuse = 0;
    bool inputsUnchanged = false;
};

// Measures one call by taking counts before and after it. Whatever is allocated in between must be
// gone by the second count, which dictates the order of the steps. nrhs must not exceed the number
// of arrays in args, because the wrapper gets a bare pointer to them.
CheckedCall checkedCall(int nlhs, const Arguments& args, int nrhs = 8, long failAtNew = 0) {
    CheckedCall c;
    // Room for everything copied out below, so that copying allocates nothing.
    c.identifier.reserve(256);
    c.message.reserve(4096);
    c.dims.reserve(8);
    // This must happen before blocksBefore is taken. A vector growing from empty inside the
    // measured span would still hold its block at the final count and be reported as a leak of
    // one.
    c.result.reserve(1 << 16);
    const auto before = args.snapshots();
    const std::vector<const mxArray*> inputs = args.pointers();
    const long arraysBefore = static_cast<long>(standin::liveArrayCount());
    const long misuseBefore = static_cast<long>(standin::hostMisuseCount());
    // Read last, because building the snapshots and the pointer list allocates blocks that stay
    // alive until this function returns.
    const long blocksBefore = panelbrk::allocations::liveBlocks();
    {
        // Set on each call, so a failure index from an earlier call cannot carry over. The
        // enclosing braces end the lives of outcome, dims and values before the blocks are counted
        // again.
        g_failInCallAt = failAtNew;
        standin::setEntryHooks(enterCall, leaveCall);
        standin::CallOutcome outcome = standin::callMexFunction(nlhs, nrhs, inputs.data());
        standin::setEntryHooks(nullptr, nullptr);
        c.newCalls = g_newCallsInCall;
        c.raised = outcome.raised;
        c.identifier.assign(outcome.identifier);
        c.message.assign(outcome.message);
        c.arraysReclaimed = outcome.arraysReclaimed;
        c.hostAllocations = outcome.hostAllocations;
        // There is a slot 0 even with nlhs = 0, since outputs has max(nlhs, 1) entries. After a
        // raised error it is NULL and hasResult stays false.
        if (outcome.outputs[0] != nullptr) {
            c.hasResult = true;
            const std::vector<mwSize> dims = standin::dimensions(outcome.outputs[0]);
            c.dims.assign(dims.begin(), dims.end());
            const std::vector<double> values = standin::doubleValues(outcome.outputs[0]);
            c.result.assign(values.begin(), values.end());
        }
        // The outputs belong to the caller, so they have to go before the counts below; otherwise
        // a good result would read as a leaked array.
        standin::destroyOutputs(outcome);
    }
    c.leakedBlocks = panelbrk::allocations::liveBlocks() - blocksBefore;
    c.leakedArrays = static_cast<long>(standin::liveArrayCount()) - arraysBefore;
    c.misuse = static_cast<long>(standin::hostMisuseCount()) - misuseBefore;
    c.inputsUnchanged = args.snapshots() == before;
    return c;
}

// Compares bytes instead of using ==, so a NaN matches the same NaN while 0.0 and -0.0 differ. The
// empty case is split off because data() may then be null, which memcmp does not accept even for
// length zero.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void expectCleanCall(const CheckedCall& c) {
    EXPECT_EQ(c.leakedBlocks, 0);
    EXPECT_EQ(c.leakedArrays, 0);
    // Stricter than a host, which would free leftovers itself: the module has to destroy its own
    // arrays, also on the way to raising an error.
    EXPECT_EQ(c.arraysReclaimed, 0u);
    EXPECT_EQ(c.misuse, 0) << standin::lastHostMisuse();
    EXPECT_TRUE(c.inputsUnchanged);
}

// ---------------------------------------------------------------------------------------------
// Calls that must succeed: result T x K with the bits of the C++ API.

struct GoodCall {
    const char* name;
    int M, T, K;
    int nlhs = 1;
    // Changes the panel itself, so the gateway and the reference estimate both see the change.
    std::function<void(Panel&)> adjustData = {};      // before the arrays are made
    // Changes the host arrays alone, while the reference still comes from the panel. It must
    // therefore keep the values and alter just their shape, or add inputs that the module ignores.
    // An empty function, also when given as nullptr, is skipped.
    std::function<void(Arguments&)> adjustCall = {};  // after: other shapes of the same data
    int nrhs = 8;
};

TEST(GatewayGoodCalls, GiveTheEstimatorsBitsAndLeaveNothingBehind) {
    const GoodCall calls[] = {
        {"random panel", 5, 6, 2},
        {"three regressors", 4, 8, 3},
        {"no output requested: result still returned", 3, 5, 2, 0},
        {"ninth input ignored", 3, 5, 2, 1, nullptr,
         [](Arguments& a) { a.append(standin::createArray(ArrayClass::Cell, {1, 1})); }, 9},
        {"y as a row vector", 3, 4, 2, 1, nullptr,
         [](Arguments& a) {
             // M*T = 3*4 = 12, so the row vector carries the same twelve values.
             a.replace(0, standin::createMatrix(1, 12, standin::doubleValues(a.arrays[0])));
         }},
        {"one period, w 0x1", 6, 1, 2},
        {"one period, w 0x0", 6, 1, 2, 1, nullptr,
         [](Arguments& a) { a.replace(5, standin::createMatrix(0, 0, {})); }},
        {"one period, w 0x3", 6, 1, 2, 1, nullptr,
         [](Arguments& a) { a.replace(5, standin::createMatrix(0, 3, {})); }},
        {"empty panel M = 0", 0, 4, 2},
        {"no regressors K = 0", 3, 4, 0},
        {"NaN and Inf flow through", 3, 4, 2, 1,
         [](Panel& p) {
             p.y[2] = std::numeric_limits<double>::quiet_NaN();
             p.X[5] = std::numeric_limits<double>::infinity();
         }},
        {"tol >= 1: zeros", 3, 4, 2, 1, [](Panel& p) { p.tol = 1.0; }},
        {"lambda large: breaks vanish", 4, 5, 2, 1, [](Panel& p) { p.lambda = 1e6; }},
    };
    // The seed advances with each row, so inserting a row in the middle gives the rows after it
    // different panels.
    unsigned seed = 1;
    for (const GoodCall& call : calls) {
        SCOPED_TRACE(call.name);
        Panel panel = randomPanel(call.M, call.T, call.K, seed++);
        if (call.adjustData) call.adjustData(panel);
        Arguments args(panel);
        if (call.adjustCall) call.adjustCall(args);
        const CheckedCall c = checkedCall(call.nlhs, args, call.nrhs);
        // A failed ASSERT ends the whole test, so the remaining rows do not run; the EXPECT checks
        // below let the loop go on.
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        ASSERT_TRUE(c.hasResult);
        // The shape must hold for empty results too: K = 0 with T = 4 has to give 4x0, and M = 0
        // still has to give the full 4x2.
        EXPECT_EQ(c.dims, (std::vector<mwSize>{mwSize(call.T), mwSize(call.K)}));
        EXPECT_TRUE(sameBits(c.result, estimate(panel)));
        // The result is the one array the module may ask the host for, also when no output was
        // requested; scratch space must come from elsewhere.
        EXPECT_EQ(c.hostAllocations, 1u);
        expectCleanCall(c);
    }
}

// ---------------------------------------------------------------------------------------------
// Calls that must be refused: each breaks exactly one rule.

const mwSize kIntMax = static_cast<mwSize>(std::numeric_limits<int>::max());

struct BadCall {
    const char* name;
    const char* identifier;
    // Pieces that must all occur somewhere in the message, in any order. An empty list leaves just
    // the identifier checked.
    std::vector<std::string> messageParts;
    std::function<void(Arguments&)> spoil;
    int nlhs = 1;
    int nrhs = 8;
    // The default panel has y 12x1, X 12x2, W 3x3, Theta0 4x2 and w 3x1. The replacement shapes
    // and expected numbers in the table are worked out from these sizes, so changing a default
    // means redoing those rows.
    int M = 3, T = 4, K = 2;
};

mxArray* ofClass(ArrayClass c, mwSize rows = 1, mwSize cols = 1) {
    return standin::createArray(c, {rows, cols});
}

TEST(GatewayBadCalls, RaiseTheirIdentifierBeforeCreatingAnything) {
    // For rows where the argument counts or the panel's size already break the rule. The loop
    // calls spoil without testing it, and an empty std::function would throw.
    const auto none = [](Arguments&) {};
    const BadCall calls[] = {
        {"seven inputs", "MATLAB:mxsetdimensions:minrhs",
         {"panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps)", "given 7"}, none, 1, 7},
        {"no inputs", "MATLAB:mxsetdimensions:minrhs", {"given 0"}, none, 1, 0},
        {"seven inputs and two outputs: the input count wins", "MATLAB:mxsetdimensions:minrhs",
         {}, none, 2, 7},
        {"two outputs", "MATLAB:mxsetdimensions:maxlhs", {"Too many output arguments."}, none, 2},

        {"complex y", "panelbrk:notRealDouble", {"y (input 1)", "double (complex)"},
         [](Arguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {12, 1}, true)); }},
        {"sparse X", "panelbrk:notRealDouble", {"X (input 2)", "double (sparse)"},
         [](Arguments& a) { a.replace(1, standin::createSparse(12, 2, 3)); }},
        {"int32 W", "panelbrk:notRealDouble", {"W (input 3)", "int32"},
         [](Arguments& a) { a.replace(2, ofClass(ArrayClass::Int32, 3, 3)); }},
        {"logical lambda", "panelbrk:notRealDouble", {"lambda (input 4)", "logical"},
         [](Arguments& a) { a.replace(3, ofClass(ArrayClass::Logical)); }},
        {"char Theta0", "panelbrk:notRealDouble", {"Theta0 (input 5)", "char"},
         [](Arguments& a) { a.replace(4, ofClass(ArrayClass::Char, 4, 2)); }},
        {"cell w", "panelbrk:notRealDouble", {"w (input 6)", "cell"},
         [](Arguments& a) { a.replace(5, ofClass(ArrayClass::Cell, 3, 1)); }},
        {"struct tol", "panelbrk:notRealDouble", {"tol (input 7)", "struct"},
         [](Arguments& a) { a.replace(6, ofClass(ArrayClass::Struct)); }},
        {"single maxSweeps", "panelbrk:notRealDouble", {"maxSweeps (input 8)", "single"},
         [](Arguments& a) { a.replace(7, ofClass(ArrayClass::Single)); }},
        {"uint8 y", "panelbrk:notRealDouble", {"uint8"},
         [](Arguments& a) { a.replace(0, ofClass(ArrayClass::Uint8, 12, 1)); }},
        {"sparse logical X", "panelbrk:notRealDouble", {"logical (sparse)"},
         [](Arguments& a) { a.replace(1, standin::createSparse(12, 2, 1, ArrayClass::Logical)); }},

        {"lambda 1x2", "panelbrk:notScalar", {"lambda (input 4)", "1x2"},
         [](Arguments& a) { a.replace(3, standin::createMatrix(1, 2, {1, 1})); }},
        {"empty tol", "panelbrk:notScalar", {"tol (input 7)", "0x0"},
         [](Arguments& a) { a.replace(6, standin::createMatrix(0, 0, {})); }},
        {"maxSweeps 1x1x2", "panelbrk:notScalar", {"maxSweeps (input 8)", "1x1x2"},
         [](Arguments& a) { a.replace(7, standin::createDouble({1, 1, 2}, {1, 1})); }},

        {"w a row vector", "panelbrk:wNotColumn", {"column vector", "1x3"},
         [](Arguments& a) { a.replace(5, standin::createMatrix(1, 3, {1, 1, 1})); }},
        {"w 1x0", "panelbrk:wNotColumn", {"1x0"},
         [](Arguments& a) { a.replace(5, standin::createMatrix(1, 0, {})); }},
        {"w 3x2", "panelbrk:wNotColumn", {"3x2"},
         [](Arguments& a) { a.replace(5, standin::createMatrix(3, 2, {1, 1, 1, 1, 1, 1})); }},
        {"w 3x1x1x2", "panelbrk:wNotColumn", {"3x1x1x2"},
         [](Arguments& a) { a.replace(5, standin::createDouble({3, 1, 1, 2}, {1, 1, 1, 1, 1, 1})); }},

        {"X 12x1x2", "panelbrk:notMatrix", {"X (input 2)", "12x1x2"},
         [](Arguments& a) {
             a.replace(1, standin::createDouble({12, 1, 2}, standin::doubleValues(a.arrays[1])));
         }},
        {"W 3x3x1x2", "panelbrk:notMatrix", {"W (input 3)"},
         [](Arguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {3, 3, 1, 2})); }},
        {"Theta0 4x2x2", "panelbrk:notMatrix", {"Theta0 (input 5)"},
         [](Arguments& a) { a.replace(4, standin::createArray(ArrayClass::Double, {4, 2, 2})); }},
        {"y a 4x3 matrix", "panelbrk:notVector", {"y (input 1)", "4x3"},
         [](Arguments& a) {
             // Twelve elements are the right number for M*T = 12, so the shape alone is what gets
             // refused.
             a.replace(0, standin::createMatrix(4, 3, standin::doubleValues(a.arrays[0])));
         }},
        {"y 1x1x12", "panelbrk:notVector", {"1x1x12"},
         [](Arguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {1, 1, 12})); }},

        {"X rows not a multiple of T", "panelbrk:sizeMismatch", {"X (input 2)", "multiple of T = 4", "given 10"},
         [](Arguments& a) { a.replace(1, standin::createArray(ArrayClass::Double, {10, 2})); }},
        {"y one element short", "panelbrk:sizeMismatch", {"y (input 1)", "M*T = 12", "11x1"},
         [](Arguments& a) { a.replace(0, standin::createArray(ArrayClass::Double, {11, 1})); }},
        {"W not square", "panelbrk:sizeMismatch", {"W (input 3)", "3x3", "3x2"},
         [](Arguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {3, 2})); }},
        {"W of another M", "panelbrk:sizeMismatch", {"4x4"},
         [](Arguments& a) { a.replace(2, standin::createArray(ArrayClass::Double, {4, 4})); }},
        {"Theta0 one row short", "panelbrk:sizeMismatch", {"Theta0 (input 5)", "4x2", "3x2"},
         [](Arguments& a) { a.replace(4, standin::createArray(ArrayClass::Double, {3, 2})); }},
        {"Theta0 transposed", "panelbrk:sizeMismatch", {"2x4"},
         [](Arguments& a) { a.replace(4, standin::createArray(ArrayClass::Double, {2, 4})); }},
        {"y of 2^40 elements", "panelbrk:sizeMismatch", {"y (input 1)"},
         [](Arguments& a) {
             // That many doubles would take 8 TiB, so the array has dims but no storage. Asking
             // for its data counts as misuse, which means the row also checks that the refusal
             // rests on the dims.
             a.replace(0, standin::createWithoutStorage(ArrayClass::Double, {mwSize(1) << 40, 1}));
         }},

        {"T beyond int", "panelbrk:tooLarge", {"w (input 6)"},
         [](Arguments& a) { a.replace(5, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, 1})); }},
        {"rows of X beyond int", "panelbrk:tooLarge", {"X (input 2)"},
         [](Arguments& a) {
             // 2^33 rows divided by T = 4 gives M = 2^31, one more than the largest int. The sum
             // is done in mwSize, so it does not overflow on the way.
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {(kIntMax + 1) * 4, 2}));
         }},
        {"K*K beyond int", "panelbrk:tooLarge", {"K*K = 2500000000"}, none, 1, 8, 1, 2, 50000},
        {"T*K*K beyond int", "panelbrk:tooLarge", {"T*K*K = 2700000000"}, none, 1, 8, 1, 3, 30000},
        {"T*K beyond int", "panelbrk:tooLarge", {"T*K = 2800040000"},
         [](Arguments& a) {
             // T = 70001, K = 40000, M = 1
             a.replace(0, standin::createArray(ArrayClass::Double, {70001, 1}));
             // 70001 * 40000 = 2800040000 exceeds 2147483647, although each factor fits in an int.
             // K*K = 1600000000 still fits, so that product cannot be the reason for the refusal.
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {70001, 40000}));
             a.replace(4, standin::createWithoutStorage(ArrayClass::Double, {70001, 40000}));
             // T is one more than the length of w, so 70000 rows stand for T = 70001. W can stay
             // the 1x1 matrix of the base panel because M is still 1.
             a.replace(5, standin::createArray(ArrayClass::Double, {70000, 1}));
         }, 1, 8, 1, 1, 1},
        {"M*K beyond int", "panelbrk:tooLarge", {"M*K = 2147549184"},
         [](Arguments& a) {
             // M = 65536, T = 1, K = 32769
             a.replace(0, standin::createArray(ArrayClass::Double, {65536, 1}));
             // 65536 * 32769 = 2147549184 is just beyond int, while K*K = 1073807361 fits. M*M =
             // 2^32 is beyond int as well, yet the message has to name M*K.
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {65536, 32769}));
             a.replace(2, standin::createWithoutStorage(ArrayClass::Double, {65536, 65536}));
             a.replace(4, standin::createArray(ArrayClass::Double, {1, 32769}));
         }, 1, 8, 1, 1, 1},
        {"M*M beyond the address space", "panelbrk:tooLarge", {"M*M"},
         [](Arguments& a) {
             // M = 2^31 - 1, T = 1, K = 1
             a.replace(0, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, 1}));
             a.replace(1, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, 1}));
             // About 2^62 elements of 8 bytes come to about 2^65 bytes, more than a 64-bit size
             // can express. T and K are 1, so M*K and T*K*K still fit in an int.
             a.replace(2, standin::createWithoutStorage(ArrayClass::Double, {kIntMax, kIntMax}));
         }, 1, 8, 1, 1, 1},
    };
    for (const BadCall& call : calls) {
        SCOPED_TRACE(call.name);
        // One seed serves all rows, since these calls are refused for counts, classes or shapes
        // and not for the values inside.
        const Panel panel = randomPanel(call.M, call.T, call.K, 7);
        Arguments args(panel);
        call.spoil(args);
        const CheckedCall c = checkedCall(call.nlhs, args, call.nrhs);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, call.identifier) << c.message;
        for (const std::string& part : call.messageParts) {
            EXPECT_NE(c.message.find(part), std::string::npos) << c.message;
        }
        EXPECT_FALSE(c.hasResult);
        // Shows that the checks finish before the result is created, so a refused call has no host
        // array to give back.
        EXPECT_EQ(c.hostAllocations, 0u);
        expectCleanCall(c);
    }
}

// The table looks for parts of a message; here the whole text must match, with three outputs
// requested instead of two.
TEST(GatewayBadCalls, TooManyOutputsHasTheHostsMessage) {
    Arguments args(randomPanel(2, 3, 1, 3));
    const CheckedCall c = checkedCall(3, args);
    EXPECT_EQ(c.identifier, "MATLAB:mxsetdimensions:maxlhs");
    EXPECT_EQ(c.message, "Too many output arguments.");
}

// ---------------------------------------------------------------------------------------------
// Running out of memory.

TEST(GatewayOutOfMemory, HostFailingToCreateTheResultRaisesItsOwnError) {
    Arguments args(randomPanel(3, 4, 2, 11));
    // A good call makes a single host allocation, the result, so the first is the one to fail. The
    // host raises this error by longjmp, and heap blocks the module still held at that point would
    // show up as leaks in expectCleanCall.
    standin::failHostAllocation(1);
    const CheckedCall c = checkedCall(1, args);
    // The setting applies to each later call until it is cleared, so it is reset before the checks
    // and cannot spill into other tests.
    standin::failHostAllocation(0);
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.identifier, "MATLAB:nomem");
    EXPECT_FALSE(c.hasResult);
    expectCleanCall(c);
}

// Runs the same call once without failures to learn how many operator new calls it makes, then
// repeats it with the first, second and so on up to the last one failing. This works because equal
// inputs lead to the same sequence of allocations.
TEST(GatewayOutOfMemory, EveryFailedAllocationOfACallIsReportedAndReleased) {
    Panel panel = randomPanel(4, 5, 2, 21);
    Arguments args(panel);
    const std::vector<double> expected = estimate(panel);

    const CheckedCall full = checkedCall(1, args);
    ASSERT_FALSE(full.raised);
    const long allocations = full.newCalls;
    // Guards against a loop that proves nothing: if the counting were not hooked in, the count
    // would be 0 and the body would never run.
    ASSERT_GT(allocations, 1);

    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        const CheckedCall c = checkedCall(1, args, 8, n);
        // With n no larger than the count of the clean run, the failure must be reached. A call
        // that succeeds here has either swallowed it or allocated less than before.
        ASSERT_TRUE(c.raised);
        // The first allocations are the stand-in host's own, for the result.
        EXPECT_TRUE(c.identifier == "panelbrk:outOfMemory" || c.identifier == "MATLAB:nomem")
            << c.identifier << ": " << c.message;
        EXPECT_FALSE(c.hasResult);
        expectCleanCall(c);
    }
    // A normal call after all the failures must still give the reference bits, which shows that
    // none of them left state behind that alters later results.
    const CheckedCall after = checkedCall(1, args);
    ASSERT_FALSE(after.raised);
    EXPECT_TRUE(sameBits(after.result, expected));
}

}  // namespace
