// The panelbrk_segments gateway through the stand-in host: a good call gives the library's bits,
// bad calls get their identifier, every failed allocation is reported and released, and no call
// leaks, changes an input or misuses the host.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "segments/cross_section_dependence.h"
#include "segments/effects_search.h"
#include "segments/residual_moments.h"
#include "segments/segment_engine.h"
#include "standin_host.h"
#include "tests/support/checked_call.h"
#include "tests/support/effects_panel.h"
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
    // The six arrays stand in the gateway's fixed order, so replace(0) swaps y and replace(5)
    // swaps h, while messages count from 1 ("h (input 6)"). M is widened to mwSize before it is
    // multiplied, so the row count is not formed in int.
    SegmentArguments(const Panel& p, int maxBreaks, int h)
        : HostArguments(std::vector<mxArray*>{
              standin::createMatrix(static_cast<mwSize>(p.M) * p.T, 1, p.y),
              standin::createMatrix(static_cast<mwSize>(p.M) * p.T, p.K, p.X),
              standin::createMatrix(p.M, p.M, p.W), standin::createScalar(p.T),
              standin::createScalar(maxBreaks), standin::createScalar(h)}) {}
    // Appends two inputs, the name and then its value. The first pair lands on inputs 7 and 8,
    // which is why the bad calls below expect "input 7" for a wrong name and "(input 8)" for a
    // wrong value.
    void option(const std::string& name, mxArray* value) {
        append(standin::createString(name));
        append(value);
    }
};

// Runs the same panel through the gateway and through the library and compares bits, not rounded
// values. The gateway counts periods from 1 and the engine from 0, so each date differs by one
// between the two sides.
TEST(SegmentsGateway, EqualsTheEngineCalledDirectly) {
    const Panel p = randomPanel(6, 15, 2, 3);
    SegmentArguments args(p, 3, 2);
    // A date is the first period of a new regime: 4 and 9 split the 15 periods into 1-3, 4-8 and
    // 9-15. The engine is asked for the same partition as {3, 8}, and segmentSsr must then hold
    // three values.
    args.option("Dates", standin::createMatrix(1, 2, {4, 9}));
    // One column per partition and T-1 = 14 rows, since a break cannot fall on period 1. Row r
    // counted from 0 marks a break at period r+2, which is r+1 for the engine.
    std::vector<double> indicators(14 * 2, 0.0);
    indicators[3] = 1;        // partition 1: a break at period 5
    // Regimes of one period pass here although h is 2, whereas the option Dates refuses them (see
    // "regime too short" below). Partitions are therefore not held to the minimum length.
    indicators[14 + 0] = 1;   // partition 2: breaks at periods 2 and 3 (regimes of one period)
    indicators[14 + 1] = 1;
    args.option("Partitions", standin::createMatrix(14, 2, indicators));
    args.option("Threads", standin::createScalar(3));
    structCall(args);  // the first call in the process sets up what the process keeps
    const StructCall c = structCall(args);
    ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
    expectCleanCall(c);

    segments::ResidualMoments moments;
    segments::buildResidualMoments(segments::PanelData{p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K},
                                   moments, 1);
    // The settings stay at their defaults although the gateway call passed h = 2 and three
    // threads. If a default changes, the two searches may no longer be the same search.
    segments::EngineSettings settings;
    const segments::SegmentEngine engine(p.T, p.K, moments.gram.data(), settings);
    // Holds bare pointers into moments, as the engine call above also receives one, so moments
    // must stay alive and unresized until the last call on engine.
    const segments::CrossMoments cross{moments.cross.data(), moments.square.data()};
    segments::SearchResult search;
    engine.search(cross, 3, search);
    EXPECT_TRUE(sameBits(c.field("ssr"), search.ssr));
    const std::vector<double> dates = c.field("dates");   // 4 x 3, NaN-padded
    // Row m of the column-major table lists the dates of the best partition with m breaks, so its
    // entry j is at m + 4*j. Row 0 is all padding, and row 2 has two dates and one NaN.
    for (int m = 0; m <= 3; ++m)
        for (int j = 0; j < 3; ++j) {
            const double expected = j < m ? search.breaks[m][j] + 1.0 : NAN;
            // NaN does not equal itself under ==, so a plain comparison would reject correct
            // padding; comparing bits covers dates and padding alike.
            EXPECT_TRUE(sameBits(std::vector<double>{dates[m + 4 * j]}, std::vector<double>{expected}));
        }
    EXPECT_TRUE(sameBits(c.field("datesSsr"), {engine.partitionSsr(cross, {3, 8})}));
    // Index 3 of the first column is period 5, or 4 for the engine; indices 0 and 1 of the second
    // are periods 2 and 3, or {1, 2}.
    EXPECT_TRUE(sameBits(c.field("partitionSsr"), {engine.partitionSsr(cross, {4}), engine.partitionSsr(cross, {1, 2})}));
    EXPECT_EQ(c.field("segmentSsr").size(), 3u);
    EXPECT_EQ(c.field("unpenalised").size(), static_cast<std::size_t>(p.T * p.K));

    // The moments handed back give every result again to the bit, without the pass over the data.
    const std::vector<double> handed = c.field("moments");
    // With K = 2 and T = 15 this is 7 rows by 16 columns, 112 values: one column per period and
    // one more at the end.
    ASSERT_EQ(handed.size(), static_cast<std::size_t>((p.K * p.K + p.K + 1) * (p.T + 1)));
    args.option("Moments", standin::createMatrix(p.K * p.K + p.K + 1, p.T + 1, handed));
    // The options given earlier are still in args, so this call differs from the first by the
    // added moments alone.
    const StructCall again = structCall(args);
    ASSERT_FALSE(again.raised) << again.identifier << ": " << again.message;
    for (const char* field : {"ssr", "dates", "tieTolerance", "ssrLowerBound", "pooled", "unpenalised",
                              "datesSsr", "segmentSsr", "partitionSsr", "moments"})
        EXPECT_TRUE(sameBits(again.field(field), c.field(field))) << field;
    // With them y and X are neither scanned nor read: NaN there changes no bit.
    args.replace(0, standin::createMatrix(static_cast<mwSize>(p.M) * p.T, 1,
                                          std::vector<double>(static_cast<std::size_t>(p.M) * p.T, NAN)));
    // X is spoiled as well as y, keeping its size so that the size checks still pass. A NaN that
    // was read would either raise nonFinite or spread into the results compared below.
    args.replace(1, standin::createMatrix(static_cast<mwSize>(p.M) * p.T, p.K,
                                          std::vector<double>(static_cast<std::size_t>(p.M) * p.T * p.K, NAN)));
    const StructCall unread = structCall(args);
    ASSERT_FALSE(unread.raised) << unread.identifier << ": " << unread.message;
    for (const char* field : {"ssr", "dates", "tieTolerance", "pooled", "partitionSsr"})
        EXPECT_TRUE(sameBits(unread.field(field), c.field(field))) << field;
}

// One row of the table of bad calls: a single fault and the error it must raise. The last two
// members have defaults, so most rows stop after spoil.
struct BadCall {
    const char* what;
    const char* identifier;
    const char* mention;   // a part of the message
    // Gets a good argument list and breaks it in one way, by replacing an input or appending an
    // option.
    std::function<void(SegmentArguments&)> spoil;
    int nlhs = 1;
    // Left at -1, the whole spoiled list is passed, so an appended seventh input reaches the
    // gateway. A count of its own, as in "five inputs", passes fewer than the list holds.
    int nrhs = -1;
};

// Each row starts from a fresh good call, so the raised identifier can be put down to that row's
// fault and rows do not affect one another.
TEST(SegmentsGateway, BadCallsRaiseTheirIdentifier) {
    const Panel p = randomPanel(3, 8, 2, 5);   // M = 3, T = 8, K = 2
    // For rows whose fault is the number of inputs or outputs, where the arguments themselves stay
    // good.
    const auto none = [](SegmentArguments&) {};
    // Takes a function and not an array, so the array is made when the row runs and belongs to
    // that row's arguments. The position counts from 0: put(3, ...) changes T, which is input 4.
    const auto put = [](int position, mxArray* (*make)()) {
        return [=](SegmentArguments& a) { a.replace(position, make()); };
    };
    // Gives the option a 1 x n row vector. For Partitions this is itself the fault: {1, 0} has one
    // row where T-1 = 7 are needed.
    const auto opt = [](const char* name, std::vector<double> values) {
        return [=](SegmentArguments& a) { a.option(name, standin::createMatrix(1, values.size(), values)); };
    };
    // The moments of a good call on this panel, tampered with: 7 rows (K*K+K+1) by 9 columns.
    std::vector<double> handed;
    {
        // The untampered moments come from a real call, so that a tampered copy differs from
        // acceptable input in just the entries the row changes.
        SegmentArguments good(p, 2, 2);
        const StructCall c = structCall(good);
        ASSERT_FALSE(c.raised) << c.message;
        handed = c.field("moments");
    }
    // The returned function keeps its own copy of handed and changes yet another copy, so one
    // row's tampering is not seen by the next.
    const auto tampered = [&](std::function<void(std::vector<double>&)> change) {
        return [=](SegmentArguments& a) {
            std::vector<double> m = handed;
            change(m);
            a.option("Moments", standin::createMatrix(7, 9, m));
        };
    };
    // The limits follow from M = 3, T = 8, K = 2 and h = 2. y has 24 rows, which T = 5 does not
    // divide; 8/2 regimes leave at most 3 breaks, so 4 are too many. In the tampered moments a
    // column has 7 rows: four of Gram, two cross moments, then r'Wr. Thus m[7*4 + 6] is r'Wr of
    // period 5, m[7*1 + 3] the second Gram diagonal of period 2, and m[7*8 + 2], in the extra
    // ninth column, the tie tolerance.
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
        {"partitions 0 x 3", "panelbrk:sizeMismatch", "T-1 = 7 rows",
         [](SegmentArguments& a) { a.option("Partitions", standin::createMatrix(0, 3, {})); }},
        {"W with a negative weight", "panelbrk:notConvex", "diagonal entry W(1,1) is negative",
         put(2, [] { return standin::createMatrix(3, 3, {-5, 0, 0, 0, 1, 0, 0, 0, 1}); })},
        {"W = -eye(M)", "panelbrk:notConvex", "not positive semidefinite",
         put(2, [] { return standin::createMatrix(3, 3, {-1, 0, 0, 0, -1, 0, 0, 0, -1}); })},
        {"sparse W with an indefinite 2 x 2 block", "panelbrk:notConvex", "2 x 2 block of units 1 and 2",
         put(2, [] { return standin::createSparseMatrix(3, 3, {1, 2, 0, 2, 1, 0, 0, 0, 1}); })},
        {"moments with one period's Gram zeroed", "panelbrk:invalidOption", "in column 3 (period 3)",
         tampered([](std::vector<double>& m) { for (int n = 0; n < 4; ++n) m[7 * 2 + n] = 0; })},
        {"moments with a negative r'Wr", "panelbrk:invalidOption", "below 0",
         tampered([](std::vector<double>& m) { m[7 * 4 + 6] = -1; })},
        {"moments with a negative Gram diagonal", "panelbrk:invalidOption", "negative diagonal entry",
         tampered([](std::vector<double>& m) { m[7 * 1 + 3] = -m[7 * 1 + 3]; })},
        {"moments with a negative tie tolerance", "panelbrk:invalidOption", "tie tolerance",
         tampered([](std::vector<double>& m) { m[7 * 8 + 2] = -1e-9; })},
        {"more dates than breaks, none read", "panelbrk:tooManyBreaks", "at most 7 breaks",
         [](SegmentArguments& a) {
             // The array has dimensions but no data, so the count must be refused from its size
             // before an element is touched. The cast comes before the shift because shifting a
             // 32-bit int by 40 is undefined.
             a.option("Dates", standin::createWithoutStorage(ArrayClass::Double, {1, mwSize(1) << 40}));
         }},
        {"more penalties than breaks, none read", "panelbrk:tooManyBreaks", "at most 3 breaks",
         [](SegmentArguments& a) {
             // A count of 2^32 becomes 0 if narrowed to 32 bits, so this row also fails if the
             // gateway compares the count in a narrower type. The limit of 3 comes from T and h,
             // not from maxBreaks, which is 2 here.
             a.option("Penalties", standin::createWithoutStorage(ArrayClass::Double, {1, mwSize(1) << 32}));
         }},
        {"moments with NaN", "panelbrk:nonFinite", "Moments (input 8)",
         [](SegmentArguments& a) {
             // The size is right, 7 x 9, so the size check passes and the NaN, the last Gram entry
             // of period 1, has to be found by looking at the values.
             std::vector<double> m(7 * 9, 0.0);
             m[3] = NAN;
             a.option("Moments", standin::createMatrix(7, 9, m));
         }},
    };
    for (const BadCall& bad : calls) {
        SCOPED_TRACE(bad.what);
        SegmentArguments args(p, 2, 2);
        bad.spoil(args);
        const StructCall c = structCall(args, 0, 0, bad.nlhs, bad.nrhs);
        // ASSERT leaves the whole test, so the first bad call that is accepted also stops the rows
        // after it; the EXPECT lines below let the loop go on.
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, bad.identifier) << c.message;
        EXPECT_NE(c.message.find(bad.mention), std::string::npos) << c.message;
        // Validation has to finish before the first output is made. A check moved behind an
        // allocation would still raise the right identifier but fail here.
        EXPECT_EQ(c.hostAllocations, 0u);
        expectCleanCall(c);
    }
}

// A panel whose segment table would not fit in the memory the process may still take is refused
// before anything is made (a budget of 64 MiB; 20000 periods in regimes of one period have 2e8
// segments).
TEST(SegmentsGateway, TablesBeyondTheMemoryBudgetAreRefusedBeforeAnythingIsMade) {
    const panelbrk::testing::BudgetVariable budget("64M");
    // The inputs are small, 20000 values each for y and X, so it is the table that breaks the
    // budget: 20000 * 20001 / 2 = 200,010,000 segments, or 1.6 GB at 8 bytes each.
    const Panel p = randomPanel(1, 20000, 1, 3);
    SegmentArguments args(p, 1, 1);
    const StructCall c = structCall(args);
    ASSERT_TRUE(c.raised);
    EXPECT_EQ(c.identifier, "panelbrk:outOfMemory") << c.message;
    EXPECT_NE(c.message.find("Ask for fewer periods"), std::string::npos) << c.message;
    EXPECT_EQ(c.hostAllocations, 0u);
    expectCleanCall(c);
}

// Moments that overflow give SSRs of Inf - Inf: refused (after the outputs are made, and freed).
TEST(SegmentsGateway, DataWhoseMomentsOverflowAreRefused) {
    Panel p = randomPanel(3, 8, 2, 5);
    // The scaled entries are still finite and pass the scan of the inputs, but their squares, near
    // 1e600, exceed the largest double, about 1.8e308. That is why the error is overflow and not
    // nonFinite.
    for (double& x : p.X) x *= 1e300;
    SegmentArguments args(p, 2, 2);
    const StructCall c = structCall(args);
    ASSERT_TRUE(c.raised);
    EXPECT_EQ(c.identifier, "panelbrk:overflow") << c.message;
    expectCleanCall(c);
}

TEST(SegmentsGateway, EveryFailedAllocationIsReportedAndReleased) {
    const Panel p = randomPanel(4, 7, 2, 9);
    SegmentArguments args(p, 2, 2);
    // The call has to be good in itself, so that a failed allocation is the one thing that can
    // raise: date 4 gives regimes 1-3 and 4-7, both at least h = 2 long, and 7 periods allow the
    // two breaks asked for.
    args.option("Dates", standin::createMatrix(1, 1, {4}));
    expectEveryFailedAllocationReleased(args);
}

// Ctrl-C: whenever the host reports it, the call leaves with panelbrk:interrupted, having freed
// everything and created nothing it keeps; the search polls between rows of its tables.
TEST(SegmentsGateway, CtrlCLeavesWithItsOwnErrorAndNothingBehind) {
    const Panel p = randomPanel(5, 30, 2, 13);
    std::size_t interrupted = 0;
    // Tries the interrupt at polls 1, 4, 13, 40, 121 and 364, so early and late stages of the call
    // are both hit without running it once per poll.
    for (std::size_t at = 1; at < 400; at = at * 3 + 1) {
        SCOPED_TRACE("poll " + std::to_string(at));
        SegmentArguments args(p, 6, 2);
        standin::requestInterrupt(at);
        const StructCall c = structCall(args);
        const std::size_t polls = standin::interruptPolls();
        // The request lives in the host, which later tests share. It is withdrawn before the
        // assertions because a failing ASSERT returns at once and would leave it armed. The poll
        // count is read first.
        standin::requestInterrupt(0);
        // The call ended before its poll number "at" came up, so it must have succeeded. Larger
        // values would not be reached either, hence the break.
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
    // Three interruptions mean that polls 1, 4 and 13 were all reached, so a search of this size
    // must poll at least 13 times.
    EXPECT_GE(interrupted, 3u) << "the search polls too seldom";
}

// ---------------------------------------------------------------------------------------------
// The effects task: panelbrk_segments('effects', moments, maxBreaks, h, Name, Value, ...)

using panelbrk::testing::EffectsPanel;
using panelbrk::testing::makePanel;
using panelbrk::testing::Weights;

// The moments as the toolbox passes them; with a second form of the effects' matrix when asked.
mxArray* momentsStruct(const EffectsPanel& p, bool secondForm = false) {
    const mwSize M = p.M, T = p.T, K = p.K;
    // The panel itself tells which form it carries: a non-null effectDiagonal means M values per
    // period in G, otherwise G holds a full M x M matrix per period. Field name and row count must
    // follow the same choice.
    const bool diagonal = p.moments().effectDiagonal != nullptr;
    const char* form = diagonal ? "effectDiagonal" : "effectPeriods";
    std::vector<std::string> names = {"A", "b", "q", "C", "d", form};
    // The extra field makes the struct ambiguous, since the effects' matrix is then given twice;
    // the "two effect forms" row expects the gateway to count 2.
    if (secondForm) names.push_back("effectCommon");
    mxArray* s = standin::createStruct({1, 1}, names);
    // Unlike the other fields this one has no column per period: it is a single M x M matrix,
    // filled with ones to be finite and of the right size.
    if (secondForm) standin::setField(s, 0, "effectCommon", standin::createMatrix(M, M, std::vector<double>(M * M, 1.0)));
    standin::setField(s, 0, "A", standin::createMatrix(K * K, T, p.A));
    standin::setField(s, 0, "b", standin::createMatrix(K, T, p.b));
    standin::setField(s, 0, "q", standin::createMatrix(1, T, p.q));
    standin::setField(s, 0, "C", standin::createMatrix(M * K, T, p.C));
    standin::setField(s, 0, "d", standin::createMatrix(M, T, p.d));
    standin::setField(s, 0, form, standin::createMatrix(diagonal ? M : M * M, T, p.G));
    return s;
}

// Four fixed inputs, with the task name first, so the moments are input 2, maxBreaks input 3 and h
// input 4. Options begin at input 5, and the first option's value is input 6.
class EffectsArguments : public panelbrk::testing::HostArguments {
public:
    EffectsArguments(const EffectsPanel& p, int maxBreaks, int h)
        : HostArguments(std::vector<mxArray*>{standin::createString("effects"), momentsStruct(p),
                                              standin::createScalar(maxBreaks), standin::createScalar(h)}) {}
    void option(const std::string& name, mxArray* value) {
        append(standin::createString(name));
        append(value);
    }
};

// Compares the effects task with the library bit for bit, once for each form of the effects. The
// panels are unbalanced in both rounds.
TEST(SegmentsGateway, EffectsTaskEqualsTheSearchCalledDirectly) {
    for (const bool twoWay : {false, true}) {
        SCOPED_TRACE(twoWay ? "two-way, unbalanced" : "one-way, unbalanced");
        const EffectsPanel p = makePanel(6, 12, 2, 21, Weights::identity, twoWay, true);
        EffectsArguments args(p, 3, 2);
        // The indicators have T-1 = 11 rows, and index r means a break at r+1 for the library: 4
        // becomes {5}, and 2 and 7 in the second column become {3, 8}, the partitions passed
        // directly below.
        std::vector<double> indicators(11 * 2, 0.0);
        indicators[4] = 1;   // partition 1: a break at period 6 (1-based)
        indicators[11 + 2] = indicators[11 + 7] = 1;
        args.option("Partitions", standin::createMatrix(11, 2, indicators));
        args.option("Constant", standin::createMatrix(1, 2, {0, 1}));
        args.option("Threads", standin::createScalar(2));
        const StructCall c = structCall(args);
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        expectCleanCall(c);

        segments::EffectsSearchSettings settings;
        // These settings must repeat the arguments given to the gateway, that is maxBreaks 3, h 2
        // and the flags {0, 1}; a change on one side alone makes the comparison meaningless.
        settings.maxBreaks = 3;
        settings.minRegimeLength = 2;
        settings.constant = {0, 1};
        segments::EffectsSearchResult result;
        segments::searchEffectsPartitions(p.moments(), settings, result);
        EXPECT_TRUE(sameBits(c.field("ssr"), result.ssr));
        EXPECT_TRUE(sameBits(c.field("lowerBound"), result.lowerBound));
        EXPECT_TRUE(sameBits(c.field("finestBound"), {result.finestBound}));
        const std::vector<double> dates = c.field("dates");   // 4 x 3, NaN-padded
        for (int m = 0; m <= 3; ++m)
            for (int j = 0; j < 3; ++j) {
                const double expected = j < m ? result.breaks[m][j] + 1.0 : NAN;
                EXPECT_TRUE(sameBits({dates[m + 4 * j]}, {expected}));
            }
        EXPECT_TRUE(sameBits(c.field("partitionSsr"),
                             segments::effectsPartitionSsr(p.moments(), {{5}, {3, 8}}, {0, 1})));
    }
}

// Follows the same plan as the bad calls of the main task, but here most faults in the arguments
// share panelbrk:invalidOption, so the expected part of the message is what tells them apart.
TEST(SegmentsGateway, EffectsTaskBadCallsRaiseTheirIdentifier) {
    const EffectsPanel p = makePanel(3, 8, 2, 5, Weights::identity, false, false);   // M = 3, T = 8, K = 2
    using Spoil = std::function<void(EffectsArguments&)>;
    // Builds a fresh struct and gives one field another size. The ones it is filled with are
    // finite, so the size is the fault: C should be M*K x T = 6 x 8 and gets 3 x 8, q should be 1
    // x 8 and gets 1 x 7.
    const auto field = [](const char* name, mwSize rows, mwSize cols) -> Spoil {
        return [=](EffectsArguments& a) {
            mxArray* s = momentsStruct(makePanel(3, 8, 2, 5, Weights::identity, false, false));
            standin::setField(s, 0, name, standin::createMatrix(rows, cols, std::vector<double>(rows * cols, 1.0)));
            a.replace(1, s);
        };
    };
    const auto opt = [](const char* name, std::vector<double> values) -> Spoil {
        return [=](EffectsArguments& a) { a.option(name, standin::createMatrix(1, values.size(), values)); };
    };
    // The struct has no name because the table below is its one use. Spoil is a std::function,
    // since each lambda has a type of its own and the rows need a common one.
    const struct {
        const char* what;
        const char* identifier;
        const char* mention;
        Spoil spoil;
        int nlhs = 1;
        int nrhs = -1;
    } calls[] = {
        {"three inputs", "panelbrk:tooFewInputs", "given 3", [](EffectsArguments&) {}, 1, 3},
        {"two outputs", "panelbrk:tooManyOutputs", "one output", [](EffectsArguments&) {}, 2},
        {"moments not a struct", "panelbrk:invalidOption", "scalar struct",
         [](EffectsArguments& a) { a.replace(1, standin::createScalar(1)); }},
        {"C of another size", "panelbrk:invalidOption", "Field C", field("C", 3, 8)},
        {"q of another size", "panelbrk:invalidOption", "Field q", field("q", 1, 7)},
        {"two effect forms", "panelbrk:invalidOption", "given 2",
         [](EffectsArguments& a) { a.replace(1, momentsStruct(makePanel(3, 8, 2, 5, Weights::identity, false, false), true)); }},
        {"NaN in A", "panelbrk:nonFinite", "A (input 2)",
         [](EffectsArguments& a) {
             mxArray* s = momentsStruct(makePanel(3, 8, 2, 5, Weights::identity, false, false));
             // A keeps its proper size, K*K = 4 by T = 8, so the size check passes and the NaN at
             // index 5, row 2 of period 2, must be caught by the scan of values.
             std::vector<double> A(4 * 8, 1.0);
             A[5] = NAN;
             standin::setField(s, 0, "A", standin::createMatrix(4, 8, A));
             a.replace(1, s);
         }},
        {"maxBreaks negative", "panelbrk:invalidOption", "maxBreaks (input 3)",
         [](EffectsArguments& a) { a.replace(2, standin::createScalar(-1)); }},
        {"h zero", "panelbrk:invalidOption", "h (input 4)",
         [](EffectsArguments& a) { a.replace(3, standin::createScalar(0)); }},
        {"h above T", "panelbrk:invalidOption", "T = 8",
         [](EffectsArguments& a) { a.replace(3, standin::createScalar(9)); }},
        {"Constant of three flags", "panelbrk:invalidOption", "K = 2", opt("Constant", {1, 0, 0})},
        {"Budget zero", "panelbrk:invalidOption", "Budget (input 6)", opt("Budget", {0})},
        {"SsrFloor negative", "panelbrk:invalidOption", "SsrFloor (input 6)", opt("SsrFloor", {-1})},
        {"Partitions wrong rows", "panelbrk:invalidOption", "T - 1 = 7 rows", opt("Partitions", {1, 0})},
        {"Partitions whose results exceed the memory", "panelbrk:outOfMemory", "Ask for fewer partitions",
         [](EffectsArguments& a) {
             // Seven rows are correct for T = 8, so the shape is accepted and the refusal must
             // come from the size of the results: 2^40 partitions at one 8-byte SSR each need 8
             // TiB. There are no data to read, so the estimate has to come first.
             a.option("Partitions", standin::createWithoutStorage(ArrayClass::Double, {7, mwSize(1) << 40}));
         }},
        {"unknown option", "panelbrk:unknownOption", "input 5", opt("Dates", {3})},
        {"option without value", "panelbrk:nameValuePair", "input 5",
         [](EffectsArguments& a) { a.append(standin::createString("Budget")); }},
    };
    for (const auto& bad : calls) {
        SCOPED_TRACE(bad.what);
        EffectsArguments args(p, 2, 2);
        bad.spoil(args);
        const StructCall c = structCall(args, 0, 0, bad.nlhs, bad.nrhs);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, bad.identifier) << c.message;
        EXPECT_NE(c.message.find(bad.mention), std::string::npos) << c.message;
        // As in the main task, refusal must come before any output is allocated, which includes
        // the row whose results would not fit in memory.
        EXPECT_EQ(c.hostAllocations, 0u);
        expectCleanCall(c);
    }
}

TEST(SegmentsGateway, EffectsTaskFailedAllocationsAndCtrlC) {
    const EffectsPanel p = makePanel(5, 10, 2, 9, Weights::dense, false, true);
    EffectsArguments args(p, 2, 2);
    // T = 10 gives 9 rows; index 2 marks a break at period 4. Giving a partition brings the
    // allocations for its results among those made to fail.
    args.option("Partitions", standin::createMatrix(9, 1, std::vector<double>{0, 0, 1, 0, 0, 0, 0, 0, 0}));
    expectEveryFailedAllocationReleased(args);

    // A longer panel than the one above, 40 periods with up to six breaks, gives the search enough
    // work to be interrupted part way.
    const EffectsPanel large = makePanel(8, 40, 2, 13, Weights::identity, false, false);
    std::size_t interrupted = 0;
    for (std::size_t at = 1; at < 400; at = at * 3 + 1) {
        SCOPED_TRACE("poll " + std::to_string(at));
        EffectsArguments call(large, 6, 2);
        standin::requestInterrupt(at);
        const StructCall c = structCall(call);
        const std::size_t polls = standin::interruptPolls();
        standin::requestInterrupt(0);
        if (polls < at) {
            ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
            expectCleanCall(c);
            break;
        }
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "panelbrk:interrupted") << c.message;
        expectCleanCall(c);
        ++interrupted;
    }
    // Two interruptions mean that polls 1 and 4 were reached, so this task is asked for at least 4
    // polls, fewer than the 13 asked of the main search.
    EXPECT_GE(interrupted, 2u) << "the search polls too seldom";
}

// The cd task: panelbrk_segments('cd', E) and panelbrk_segments('cd', E, observed).

// A full logical rows x cols mask from 0/1 values (column-major), made as a host makes an input.
mxArray* logicalMatrix(mwSize rows, mwSize cols, const std::vector<unsigned char>& values) {
    // values must not hold more than rows * cols entries, because the loop runs over values and
    // writes straight into the mask's storage.
    mxArray* mask = standin::createArray(ArrayClass::Logical, {rows, cols});
    mxLogical* entries = mxGetLogicals(mask);
    for (std::size_t n = 0; n < values.size(); ++n) entries[n] = values[n] != 0;
    return mask;
}

// Two fixed inputs, the task name and the residuals with one row per unit and one column per
// period. An appended mask becomes input 3.
class CdArguments : public panelbrk::testing::HostArguments {
public:
    CdArguments(int M, int T, const std::vector<double>& E)
        : HostArguments(std::vector<mxArray*>{standin::createString("cd"), standin::createMatrix(M, T, E)}) {}
};

TEST(SegmentsGateway, CdTaskEqualsTheStatisticCalledDirectly) {
    const int M = 5, T = 7;
    const Panel p = randomPanel(M, T, 1, 17);
    const std::vector<double> E(p.y.begin(), p.y.begin() + M * T);
    std::vector<unsigned char> observed(M * T, 1);
    // With M = 5 units per column, index 3 is unit 4 in period 1 and index 12 is unit 3 in period
    // 3, so the two holes fall in different units and different periods.
    observed[3] = observed[12] = 0;
    for (const bool balanced : {true, false}) {
        SCOPED_TRACE(balanced ? "balanced" : "unbalanced");
        CdArguments args(M, T, E);
        if (!balanced) args.append(logicalMatrix(M, T, observed));
        const StructCall c = structCall(args);
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        expectCleanCall(c);
        // An empty mask stands for a balanced panel, matching the gateway call that leaves out the
        // third input.
        const segments::CrossSectionDependence cd =
            segments::pesaranCd(E.data(), M, T, balanced ? std::vector<unsigned char>() : observed);
        EXPECT_TRUE(sameBits(c.field("statistic"), {cd.statistic}));
        EXPECT_TRUE(sameBits(c.field("pValue"), {cd.pValue}));
        EXPECT_TRUE(sameBits(c.field("pairs"), {cd.pairs}));
    }
    // The O(M T) form of a balanced panel is the pairwise form's statistic.
    const segments::CrossSectionDependence fast = segments::pesaranCd(E.data(), M, T, {});
    // Recomputes the balanced statistic from its definition: for each of the M(M-1)/2 = 10 pairs,
    // the correlation over time multiplied by sqrt(T), then the sum divided by sqrt(10).
    double weighted = 0.0;
    for (int i = 0; i < M; ++i)
        for (int j = i + 1; j < M; ++j) {
            // The means are needed before any deviation can be formed, hence two passes over t.
            // The factor 1/T is left out of sij, sii and sjj because it cancels in the
            // correlation.
            double mi = 0, mj = 0, sij = 0, sii = 0, sjj = 0;
            for (int t = 0; t < T; ++t) {
                mi += E[i + M * t] / T;
                mj += E[j + M * t] / T;
            }
            for (int t = 0; t < T; ++t) {
                sij += (E[i + M * t] - mi) * (E[j + M * t] - mj);
                sii += (E[i + M * t] - mi) * (E[i + M * t] - mi);
                sjj += (E[j + M * t] - mj) * (E[j + M * t] - mj);
            }
            weighted += std::sqrt(double(T)) * sij / std::sqrt(sii * sjj);
        }
    // A tolerance is used here, not equal bits, because the two forms add in a different order and
    // so round differently. The 2.0 keeps the pair count in floating point.
    EXPECT_NEAR(fast.statistic, weighted / std::sqrt(M * (M - 1) / 2.0), 1e-12);
}

TEST(SegmentsGateway, CdTaskBadCallsRaiseTheirIdentifier) {
    using Spoil = std::function<void(CdArguments&)>;
    const std::vector<double> E(12, 1.5);
    const struct {
        const char* what;
        const char* identifier;
        const char* mention;
        Spoil spoil;
        int nlhs = 1;
        int nrhs = -1;
    } calls[] = {
        {"no residuals", "panelbrk:tooFewInputs", "given 1", [](CdArguments&) {}, 1, 1},
        {"two outputs", "panelbrk:tooManyOutputs", "one output", [](CdArguments&) {}, 2},
        {"residuals as text", "panelbrk:invalidOption", "E (input 2)",
         [](CdArguments& a) { a.replace(1, standin::createString("e")); }},
        {"NaN residual", "panelbrk:nonFinite", "element 5",
         [](CdArguments& a) {
             // Index 4 is unit 2 in period 2 of the 3 x 4 matrix; the message counts column by
             // column from 1 and so calls it element 5.
             std::vector<double> bad(12, 1.0);
             bad[4] = NAN;
             a.replace(1, standin::createMatrix(3, 4, bad));
         }},
        {"mask of another size", "panelbrk:invalidOption", "3 x 4",
         [](CdArguments& a) { a.append(logicalMatrix(4, 3, std::vector<unsigned char>(12, 1))); }},
        {"mask not logical", "panelbrk:invalidOption", "observed (input 3)",
         [](CdArguments& a) { a.append(standin::createMatrix(3, 4, std::vector<double>(12, 1.0))); }},
        {"four inputs", "panelbrk:tooManyInputs", "given 4",
         [](CdArguments& a) {
             // The mask is a good one of the right size, so that the fourth input is the only
             // thing wrong.
             a.append(logicalMatrix(3, 4, std::vector<unsigned char>(12, 1)));
             a.append(standin::createScalar(1));
         }},
    };
    for (const auto& bad : calls) {
        SCOPED_TRACE(bad.what);
        CdArguments args(3, 4, E);
        bad.spoil(args);
        const StructCall c = structCall(args, 0, 0, bad.nlhs, bad.nrhs);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, bad.identifier) << c.message;
        EXPECT_NE(c.message.find(bad.mention), std::string::npos) << c.message;
        EXPECT_EQ(c.hostAllocations, 0u);
        expectCleanCall(c);
    }
    // A NaN where the mask says not observed is ignored.
    std::vector<double> holes(12, 1.0);
    // Makes each unit vary over time: within a row n grows by 3, so the value rises by 1.11 per
    // period, as in 0, 1.11, 2.22, 3.33 for the first unit. A constant unit would have zero
    // variance and no correlation.
    for (int n = 0; n < 12; ++n) holes[n] = n * 0.37 - (n % 3);
    holes[4] = NAN;
    CdArguments args(3, 4, holes);
    std::vector<unsigned char> seen(12, 1);
    // Clears the mask at the very index that holds the NaN. Were the two to differ, the NaN would
    // count as an observed residual and the call would be refused.
    seen[4] = 0;
    args.append(logicalMatrix(3, 4, seen));
    const StructCall c = structCall(args);
    // The plain call must succeed before allocations are made to fail on the same arguments;
    // otherwise an error in the next step could come from the input.
    ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
    expectEveryFailedAllocationReleased(args);
}

}  // namespace

