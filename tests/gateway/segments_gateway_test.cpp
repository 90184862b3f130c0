// The panelbrk_segments gateway through the stand-in host: a good call gives the library's bits,
// bad calls get their identifier, every failed allocation is reported and released, and no call
// leaks, changes an input or misuses the host.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "segments/residual_moments.h"
#include "segments/segment_engine.h"
#include "standin_host.h"
#include "tests/support/checked_call.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_support.h"

namespace {

using panelbrk::testing::expectCleanCall;
using panelbrk::testing::Panel;
using panelbrk::testing::randomPanel;
using panelbrk::testing::sameBits;
using panelbrk::testing::StructCall;
using panelbrk::testing::structCall;
using standin::ArrayClass;
namespace segments = panelbrk::segments;

// y, X, W, T, maxBreaks, h, then name-value pairs.
class SegmentArguments : public panelbrk::testing::HostArguments {
public:
    // The order of the six arrays matters: replace() in the bad-call table picks them by
    // zero-based position, so 3 is T and 5 is h. The cast makes M * T a product of mwSize rather
    // than of int.
    SegmentArguments(const Panel& p, int maxBreaks, int h)
        : HostArguments(std::vector<mxArray*>{
              standin::createMatrix(static_cast<mwSize>(p.M) * p.T, 1, p.y),
              standin::createMatrix(static_cast<mwSize>(p.M) * p.T, p.K, p.X),
              standin::createMatrix(p.M, p.M, p.W), standin::createScalar(p.T),
              standin::createScalar(maxBreaks), standin::createScalar(h)}) {}
    // The name must be appended before its value. After the six positional inputs, the first
    // option's name is input 7 and its value input 8, the numbers the expected messages quote.
    void option(const std::string& name, mxArray* value) {
        append(standin::createString(name));
        append(value);
    }
};

TEST(SegmentsGateway, EqualsTheEngineCalledDirectly) {
    const Panel p = randomPanel(6, 15, 2, 3);
    SegmentArguments args(p, 3, 2);
    // A date is the one-based first period of a new regime, so {4, 9} splits the 15 periods into 1
    // to 3, 4 to 8 and 9 to 15.
    args.option("Dates", standin::createMatrix(1, 2, {4, 9}));
    // One column of T-1 = 14 rows per partition, stored column after column. Zero-based row r
    // marks a break at one-based period r + 2, since period 1 cannot start a new regime.
    std::vector<double> indicators(14 * 2, 0.0);
    indicators[3] = 1;        // partition 1: a break at period 5
    indicators[14 + 0] = 1;   // partition 2: breaks at periods 2 and 3 (regimes of one period)
    indicators[14 + 1] = 1;
    args.option("Partitions", standin::createMatrix(14, 2, indicators));
    // The direct calls below are not given this 3, so equal bits also require that the option
    // leaves the results unchanged.
    args.option("Threads", standin::createScalar(3));
    structCall(args);  // the first call in the process sets up what the process keeps
    const StructCall c = structCall(args);
    ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
    expectCleanCall(c);

    segments::ResidualMoments moments;
    segments::buildResidualMoments(segments::PanelData{p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K},
                                   moments, 1);
    // These stay at their defaults, while the gateway is passed h = 2; the comparison holds only
    // as long as both lead to the same search on this panel.
    segments::EngineSettings settings;
    const segments::SegmentEngine engine(p.T, p.K, moments.gram.data(), settings);
    // Holds bare pointers into moments, which is declared earlier in the same scope and so
    // outlives it.
    const segments::CrossMoments cross{moments.cross.data(), moments.square.data()};
    segments::SearchResult search;
    engine.search(cross, 3, search);
    EXPECT_TRUE(sameBits(c.field("ssr"), search.ssr));
    const std::vector<double> dates = c.field("dates");   // 4 x 3, NaN-padded
    // Row m holds the best partition with m breaks and column j its break j, so the element sits
    // at m + 4 * j. For m = 2, columns 0 and 1 hold dates and column 2 holds NaN.
    for (int m = 0; m <= 3; ++m)
        for (int j = 0; j < 3; ++j) {
            // The engine counts periods from zero and the gateway from one, hence the added 1.
            const double expected = j < m ? search.breaks[m][j] + 1.0 : NAN;
            // Compared as bits because NaN never equals itself, so an ordinary comparison would
            // fail on the padding.
            EXPECT_TRUE(sameBits(std::vector<double>{dates[m + 4 * j]}, std::vector<double>{expected}));
        }
    // Dates {4, 9} become {3, 8} in the engine's zero-based periods.
    EXPECT_TRUE(sameBits(c.field("datesSsr"), {engine.partitionSsr(cross, {3, 8})}));
    // One value per column of Partitions: row 3 becomes break 4, and rows 0 and 1 become breaks 1
    // and 2.
    EXPECT_TRUE(sameBits(c.field("partitionSsr"), {engine.partitionSsr(cross, {4}), engine.partitionSsr(cross, {1, 2})}));
    EXPECT_EQ(c.field("segmentSsr").size(), 3u);
    EXPECT_EQ(c.field("unpenalised").size(), static_cast<std::size_t>(p.T * p.K));

    // The moments handed back give every result again to the bit, without the pass over the data.
    const std::vector<double> handed = c.field("moments");
    // With K = 2 and T = 15 this is 7 x 16 = 112 values. It must hold before the vector is passed
    // on as a matrix of that shape.
    ASSERT_EQ(handed.size(), static_cast<std::size_t>((p.K * p.K + p.K + 1) * (p.T + 1)));
    args.option("Moments", standin::createMatrix(p.K * p.K + p.K + 1, p.T + 1, handed));
    const StructCall again = structCall(args);
    ASSERT_FALSE(again.raised) << again.identifier << ": " << again.message;
    for (const char* field : {"ssr", "dates", "tieTolerance", "ssrLowerBound", "pooled", "unpenalised",
                              "datesSsr", "segmentSsr", "partitionSsr", "moments"})
        EXPECT_TRUE(sameBits(again.field(field), c.field(field))) << field;
}

// One row of the table: spoil turns a valid call into a bad one, and nlhs and nrhs let a row
// misstate the counts without touching the arrays.
struct BadCall {
    const char* what;
    const char* identifier;
    const char* mention;   // a part of the message
    std::function<void(SegmentArguments&)> spoil;
    int nlhs = 1;
    int nrhs = -1;
};

TEST(SegmentsGateway, BadCallsRaiseTheirIdentifier) {
    const Panel p = randomPanel(3, 8, 2, 5);   // M = 3, T = 8, K = 2
    const auto none = [](SegmentArguments&) {};
    // Takes a function rather than an array, so the array is made only when its row runs and none
    // is left over if an earlier row ends the test.
    const auto put = [](int position, mxArray* (*make)()) {
        return [=](SegmentArguments& a) { a.replace(position, make()); };
    };
    const auto opt = [](const char* name, std::vector<double> values) {
        return [=](SegmentArguments& a) { a.option(name, standin::createMatrix(1, values.size(), values)); };
    };
    // The limits follow from T = 8 and h = 2: four regimes of two periods fill the panel, so at
    // most 3 breaks fit. Dates {3, 4} leave regime 2 with period 3 alone, and y must have M * T =
    // 24 rows.
    const BadCall calls[] = {
        {"five inputs", "panelbrk:tooFewInputs", "given 5", none, 1, 5},
        {"two outputs", "panelbrk:tooManyOutputs", "one output", none, 2},
        {"single y", "panelbrk:notRealDouble", "y (input 1)",
         [](SegmentArguments& a) { a.replace(0, standin::createArray(ArrayClass::Single, {24, 1})); }},
        {"T a vector", "panelbrk:notScalar", "T (input 4)", put(3, [] { return standin::createMatrix(1, 2, {4, 4}); })},
        {"T not dividing", "panelbrk:sizeMismatch", "T = 5", put(3, [] { return standin::createScalar(5); })},
        {"T fractional", "panelbrk:invalidArgument", "T (input 4)", put(3, [] { return standin::createScalar(2.5); })},
        {"h zero", "panelbrk:invalidArgument", "h (input 6)", put(5, [] { return standin::createScalar(0); })},
        {"maxBreaks negative", "panelbrk:invalidArgument", "maxBreaks (input 5)", put(4, [] { return standin::createScalar(-1); })},
        {"too many breaks", "panelbrk:tooManyBreaks", "at most 3", put(4, [] { return standin::createScalar(4); })},
        {"W 2x2", "panelbrk:sizeMismatch", "W (input 3)", put(2, [] { return standin::createMatrix(2, 2, {1, 0, 0, 1}); })},
        {"NaN y", "panelbrk:nonFinite", "y (input 1)",
         [](SegmentArguments& a) { std::vector<double> y(24, 1.0); y[5] = NAN; a.replace(0, standin::createMatrix(24, 1, y)); }},
        {"date 1", "panelbrk:datesOutOfRange", "element 1 is 1", opt("Dates", {1})},
        {"date 9", "panelbrk:datesOutOfRange", "element 2 is 9", opt("Dates", {3, 9})},
        {"date 4.5", "panelbrk:datesOutOfRange", "4.5", opt("Dates", {4.5})},
        {"dates decreasing", "panelbrk:datesNotIncreasing", "element 2 (3)", opt("Dates", {5, 3})},
        {"regime too short", "panelbrk:regimeTooShort", "regime 2 (periods 3 to 3)", opt("Dates", {3, 4})},
        {"last regime too short", "panelbrk:regimeTooShort", "regime 2 (periods 8 to 8)", opt("Dates", {8})},
        {"partitions wrong rows", "panelbrk:sizeMismatch", "T-1 = 7 rows", opt("Partitions", {1, 0})},
        {"unknown option", "panelbrk:unknownOption", "input 7", opt("Breaks", {1})},
        {"long option name", "panelbrk:unknownOption", "40 characters",
         [](SegmentArguments& a) { a.option(std::string(40, 'x'), standin::createScalar(1)); }},
        {"option without value", "panelbrk:nameValuePair", "input 7",
         [](SegmentArguments& a) { a.append(standin::createString("Threads")); }},
        {"threads fractional", "panelbrk:invalidOption", "Threads (input 8)", opt("Threads", {1.5})},
        {"moments of another size", "panelbrk:sizeMismatch", "(K*K+K+1) x (T+1) = 7x9", opt("Moments", {1, 2})},
        {"moments as text", "panelbrk:invalidOption", "Moments (input 8)",
         [](SegmentArguments& a) { a.option("Moments", standin::createString("moments")); }},
        {"moments with NaN", "panelbrk:nonFinite", "Moments (input 8)",
         [](SegmentArguments& a) {
             // The size is the right one, K*K+K+1 = 7 by T+1 = 9, so the call gets past the size
             // check and fails on the NaN.
             std::vector<double> m(7 * 9, 0.0);
             m[3] = NAN;
             a.option("Moments", standin::createMatrix(7, 9, m));
         }},
    };
    for (const BadCall& bad : calls) {
        SCOPED_TRACE(bad.what);
        // Built afresh for each row, because spoil changes the arguments.
        SegmentArguments args(p, 2, 2);
        bad.spoil(args);
        const StructCall c = structCall(args, 0, 0, bad.nlhs, bad.nrhs);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, bad.identifier) << c.message;
        EXPECT_NE(c.message.find(bad.mention), std::string::npos) << c.message;
        // A bad call has to be refused before the gateway asks the host for any memory.
        EXPECT_EQ(c.hostAllocations, 0u);
        expectCleanCall(c);
    }
}

TEST(SegmentsGateway, EveryFailedAllocationIsReportedAndReleased) {
    const Panel p = randomPanel(4, 7, 2, 9);
    SegmentArguments args(p, 2, 2);
    // Date 4 gives regimes 1 to 3 and 4 to 7, both at least h = 2 long, so the arguments
    // themselves give no cause for an error.
    args.option("Dates", standin::createMatrix(1, 1, {4}));
    expectEveryFailedAllocationReleased(args);
}

// Ctrl-C: whenever the host reports it, the call leaves with panelbrk:interrupted, having freed
// everything and created nothing it keeps; the search polls between rows of its tables.
TEST(SegmentsGateway, CtrlCLeavesWithItsOwnErrorAndNothingBehind) {
    const Panel p = randomPanel(5, 30, 2, 13);
    std::size_t interrupted = 0;
    // Tries polls 1, 4, 13, 40, 121 and 364, covering early and late stops in few calls.
    for (std::size_t at = 1; at < 400; at = at * 3 + 1) {
        SCOPED_TRACE("poll " + std::to_string(at));
        SegmentArguments args(p, 6, 2);
        standin::requestInterrupt(at);
        const StructCall c = structCall(args);
        const std::size_t polls = standin::interruptPolls();
        // Cleared before any assertion can leave the test, so the request cannot reach a later
        // call.
        standin::requestInterrupt(0);
        // The call ended before poll `at` came, so it must have succeeded; larger values would not
        // be reached either, and the loop stops.
        if (polls < at) {
            ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
            expectCleanCall(c);
            break;
        }
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "panelbrk:interrupted") << c.message;
        EXPECT_TRUE(c.fields.empty());
        expectCleanCall(c);
        ++interrupted;
    }
    // Three interrupted calls mean that polls 1, 4 and 13 were all reached.
    EXPECT_GE(interrupted, 3u) << "the search polls too seldom";
}

}  // namespace
