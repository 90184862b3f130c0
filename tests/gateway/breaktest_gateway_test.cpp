// The panelbrk_breaktest gateway through the stand-in host: a good call gives the library's bits
// for every task, bad calls get their identifier before anything is created (on either host),
// Ctrl-C during the bootstrap and every failed allocation are reported and released, and no call
// leaks, changes an input or misuses the host.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "segments/break_tests.h"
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
using panelbrk::testing::WeightShape;
using standin::ArrayClass;
namespace segments = panelbrk::segments;

using Fields = std::vector<std::pair<std::string, mxArray*>>;

// A 1 x 1 settings struct holding the fields given, which become its own.
mxArray* settingsOf(const Fields& fields) {
    // The struct is created with all its field names at once, so they are collected before any
    // value is set.
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.first);
    mxArray* settings = standin::createStruct({1, 1}, names);
    for (const auto& field : fields) standin::setField(settings, 0, field.first, field.second);
    return settings;
}

mxArray* row(const std::vector<double>& values) {
    return standin::createMatrix(1, values.size(), values);
}

// y, X, W (or [] for the identity), T, settings.
class BreaktestArguments : public panelbrk::testing::HostArguments {
public:
    // Builds the five inputs in the gateway's order. M is not an input: the module has to find it
    // from the rows of y and T, which is why a T that does not divide them is a size error in the
    // table of bad calls.
    BreaktestArguments(const Panel& p, bool weighted, const Fields& settings)
        : HostArguments(std::vector<mxArray*>{
              standin::createMatrix(static_cast<mwSize>(p.M) * p.T, 1, p.y),
              standin::createMatrix(static_cast<mwSize>(p.M) * p.T, p.K, p.X),
              weighted ? standin::createMatrix(p.M, p.M, p.W) : standin::createMatrix(0, 0, {}),
              standin::createScalar(p.T), settingsOf(settings)}) {}
};

// The same panel as the library sees it, with a null W where the gateway gets []. The pointers
// lead into p's vectors, so p must outlive their use.
segments::PanelData dataOf(const Panel& p, bool weighted) {
    return segments::PanelData{p.y.data(), p.X.data(), weighted ? p.W.data() : nullptr, p.M, p.T, p.K};
}

// 0-based periods as the module returns them, 1-based.
std::vector<double> oneBased(const std::vector<int>& periods) {
    // Adding 1.0 also turns the int into the double that the host's arrays hold.
    std::vector<double> out;
    for (int t : periods) out.push_back(t + 1.0);
    return out;
}

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a task is added.
const char* taskName(segments::BreakTest test) {
    switch (test) {
    case segments::BreakTest::sup: return "sup";
    case segments::BreakTest::udmax: return "udmax";
    case segments::BreakTest::sequential: return "sequential";
    case segments::BreakTest::known: return "known";
    }
    return "";
}

// The settings struct that asks the module for what settings ask of the library.
Fields fieldsOf(const segments::BreakTestSettings& s) {
    // Writes every field listed, also those the task does not use; without dates the row is 1 x 0.
    // Any clusters value other than units is sent as "observations", so a case built on this
    // helper must keep to those two for both sides to run the same test.
    return {{"task", standin::createString(taskName(s.test))},
            {"breaks", standin::createScalar(s.breaks)},
            {"dates", row(oneBased(s.dates))},
            {"minRegimeLength", standin::createScalar(s.minRegimeLength)},
            {"clusters", standin::createString(s.clusters == segments::ScoreClusters::units ? "units"
                                                                                          : "observations")},
            {"statistic", standin::createString(s.statistic == segments::BreakStatistic::f ? "f" : "wald")},
            {"replications", standin::createScalar(static_cast<double>(s.replications))},
            {"seed", standin::createScalar(static_cast<double>(s.seed))},
            {"threads", standin::createScalar(s.threads)}};
}

// Sends the same settings through the gateway and straight to the library and compares each output
// field bit for bit. The intervals task follows separately, because it has its own settings type
// and library function.
TEST(BreaktestGateway, EveryTaskGivesTheLibrarysBits) {
    const Panel p = randomPanel(9, 20, 2, 17);
    struct Case {
        const char* what;
        bool weighted;
        segments::BreakTestSettings settings;
    };
    // Each entry is first assigned default settings and then changed where its label says, so what
    // is not named below stays at the library's default.
    std::vector<Case> cases(5);
    cases[0] = {"sup, two breaks, bootstrap", true, {}};
    cases[0].settings.breaks = 2;
    cases[0].settings.replications = 25;
    cases[0].settings.seed = 7;
    cases[1] = {"udmax, F, by observation, W = []", false, {}};
    cases[1].settings.test = segments::BreakTest::udmax;
    cases[1].settings.breaks = 3;
    cases[1].settings.statistic = segments::BreakStatistic::f;
    cases[1].settings.clusters = segments::ScoreClusters::observations;
    cases[2] = {"sequential after one break, bootstrap", true, {}};
    cases[2].settings.test = segments::BreakTest::sequential;
    cases[2].settings.replications = 10;
    cases[2].settings.minRegimeLength = 3;
    cases[3] = {"known dates, bootstrap", true, {}};
    cases[3].settings.test = segments::BreakTest::known;
    // 0-based periods: oneBased sends them to the gateway as 5 and 12.
    cases[3].settings.dates = {4, 11};
    cases[3].settings.replications = 5;
    cases[3].settings.threads = 2;
    cases[4] = {"sup, one break, by observation: the statistic at every date", true, {}};
    cases[4].settings.clusters = segments::ScoreClusters::observations;
    cases[4].settings.minRegimeLength = 3;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // One set of arguments serves both calls below, so the second also depends on the first
        // having left its inputs unchanged.
        BreaktestArguments args(p, k.weighted, fieldsOf(k.settings));
        structCall(args);  // the first call in the process sets up what the process keeps
        const StructCall c = structCall(args);
        // Fatal, because a call that raised has no fields to compare.
        ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
        expectCleanCall(c);
        segments::BreakTestResult expected;
        segments::runBreakTest(dataOf(p, k.weighted), k.settings, expected);
        // The scalar is wrapped in a list of one, as field() returns a vector.
        EXPECT_TRUE(sameBits(c.field("statistic"), {expected.statistic}));
        // The library counts periods from 0 and the gateway from 1, so the expected dates are
        // shifted before the comparison.
        EXPECT_TRUE(sameBits(c.field("dates"), oneBased(expected.dates)));
        EXPECT_TRUE(sameBits(c.field("nullDates"), oneBased(expected.nullDates)));
        EXPECT_TRUE(sameBits(c.field("byBreaks"), expected.byBreaks));
        EXPECT_TRUE(sameBits(c.field("byDate"), expected.byDate));
        EXPECT_TRUE(sameBits(c.field("replications"), expected.replications));
        // The comparison above would also hold if both sides had skipped the bootstrap and
        // returned nothing, so the number of replications is checked against the request.
        EXPECT_EQ(c.field("replications").size(), static_cast<std::size_t>(k.settings.replications));
    }

    segments::IntervalSettings intervals;
    // Periods 4 and 11 as the gateway counts them.
    intervals.breaks = {3, 10};
    intervals.level = 0.9;
    intervals.minRegimeLength = 3;
    BreaktestArguments args(p, true, {{"task", standin::createString("intervals")},
                                      {"dates", row(oneBased(intervals.breaks))},
                                      {"level", standin::createScalar(intervals.level)},
                                      {"minRegimeLength", standin::createScalar(intervals.minRegimeLength)}});
    const StructCall c = structCall(args);
    ASSERT_FALSE(c.raised) << c.identifier << ": " << c.message;
    expectCleanCall(c);
    std::vector<int> first, last;
    segments::dateIntervals(dataOf(p, true), intervals, first, last);
    // The host stores matrices by column, so two breaks give first[0], first[1], last[0], last[1].
    std::vector<int> both = first;
    both.insert(both.end(), last.begin(), last.end());   // m x 2: first periods, then last
    EXPECT_TRUE(sameBits(c.field("intervals"), oneBased(both)));

    // Bai's, with the regimes' own variances and with scores by period: the library's.
    for (const char* clusters : {"classical", "periods"}) {
        // A copy keeps the dates, level and regime length of the calls above; only the method and
        // the clusters differ.
        segments::IntervalSettings bai = intervals;
        bai.method = segments::IntervalMethod::bai;
        // Compared as a std::string, since == on two char pointers would compare addresses and not
        // text.
        bai.clusters = std::string(clusters) == "classical" ? segments::ScoreClusters::classical
                                                             : segments::ScoreClusters::periods;
        BreaktestArguments baiArgs(p, true, {{"task", standin::createString("intervals")},
                                             {"method", standin::createString("bai")},
                                             {"clusters", standin::createString(clusters)},
                                             {"dates", row(oneBased(bai.breaks))},
                                             {"level", standin::createScalar(bai.level)},
                                             {"minRegimeLength", standin::createScalar(bai.minRegimeLength)}});
        const StructCall baiCall = structCall(baiArgs);
        ASSERT_FALSE(baiCall.raised) << baiCall.identifier << ": " << baiCall.message;
        std::vector<int> baiFirst, baiLast;
        segments::dateIntervals(dataOf(p, true), bai, baiFirst, baiLast);
        // Same column order as above: all first periods, then all last ones.
        baiFirst.insert(baiFirst.end(), baiLast.begin(), baiLast.end());
        EXPECT_TRUE(sameBits(baiCall.field("intervals"), oneBased(baiFirst))) << clusters;
    }

    // With the search's moments handed on (res.moments), the same intervals.
    segments::ResidualMoments moments;
    // Moments built from the same panel and W, so handing them on must not change any interval.
    segments::buildResidualMoments(dataOf(p, true), moments);
    // One column more than there are periods. The 7 x 9 in the table of bad calls is this size for
    // K = 2 and T = 8; here, with T = 20, it is 7 x 21, or 147 values.
    std::vector<double> packed(segments::packedMomentRows(p.K) * (p.T + 1));
    segments::packMoments(moments, packed.data());
    BreaktestArguments given(p, true, {{"task", standin::createString("intervals")},
                                       {"dates", row(oneBased(intervals.breaks))},
                                       {"level", standin::createScalar(intervals.level)},
                                       {"minRegimeLength", standin::createScalar(intervals.minRegimeLength)},
                                       {"moments", standin::createMatrix(segments::packedMomentRows(p.K),
                                                                         p.T + 1, packed)}});
    const StructCall withMoments = structCall(given);
    ASSERT_FALSE(withMoments.raised) << withMoments.identifier << ": " << withMoments.message;
    expectCleanCall(withMoments);
    // Compared with the intervals found without moments, so the two routes are held to the same
    // bits.
    EXPECT_TRUE(sameBits(withMoments.field("intervals"), oneBased(both)));
}

// One way to break a good call. The identifier must match exactly, the mention only has to occur
// in the message, and spoil changes a fresh set of valid arguments.
struct BadCall {
    const char* what;
    const char* identifier;
    const char* mention;   // a part of the message
    std::function<void(BreaktestArguments&)> spoil;
    // Outputs asked for; the gateway returns one struct, so 2 is a bad call.
    int nlhs = 1;
    // -1 passes all the arguments there are, including those spoil appends; another value passes
    // that many.
    int nrhs = -1;
};

// Every bad call is refused before the module creates anything, with the same words on both
// hosts (Octave raises its own error where a module asks a field of an array that is no struct).
TEST(BreaktestGateway, BadCallsRaiseTheirIdentifierBeforeCreatingAnything) {
    const Panel p = randomPanel(3, 8, 2, 5);   // M = 3, T = 8, K = 2: 24 rows
    // For cases where only the number of inputs or outputs is wrong.
    const auto none = [](BreaktestArguments&) {};
    // Takes a function that makes the array and not the array itself, because the table is run
    // once per host and each run needs its own. The inner lambda captures by value, since it
    // outlives this call.
    const auto put = [](int position, std::function<mxArray*()> make) {
        return [=](BreaktestArguments& a) { a.replace(position, make()); };
    };
    // Replaces the whole settings struct (position 4, counted from 0), so the breaks field of the
    // valid call is gone and the named field stands alone.
    const auto with = [](std::string name, std::function<mxArray*()> make) {
        return [=](BreaktestArguments& a) { a.replace(4, settingsOf({{name, make()}})); };
    };
    // Like with, for cases that need several fields together.
    const auto fields = [](std::function<Fields()> make) {
        return [=](BreaktestArguments& a) { a.replace(4, settingsOf(make())); };
    };
    // Returns a maker and not an array, to fit what put and with expect.
    const auto scalar = [](double v) { return [=] { return standin::createScalar(v); }; };
    const auto text = [](std::string s) { return [=] { return standin::createString(s); }; };
    const auto periods = [](std::vector<double> v) { return [=] { return row(v); }; };
    // The intervals at period 4 with the moments made.
    const auto intervalsWith = [](std::function<mxArray*()> moments) {
        // Task and date are valid, so a refusal must come from the moments.
        return [=](BreaktestArguments& a) {
            a.replace(4, settingsOf({{"task", standin::createString("intervals")},
                                     {"dates", row({4})},
                                     {"moments", moments()}}));
        };
    };
    // Some numbers: breaks = 3 in the sequential task needs 4, one more than the 3 allowed here.
    // The 2 x 2 block of units 1 and 3 has determinant 1*1 - 2*2 = -3. The sparse W holds 3 and 1
    // off the diagonal, whose mean 2 gives the same -3. Period weights of 0.5 for 3 units sum to
    // 1.5.
    const BadCall calls[] = {
        {"four inputs", "panelbrk:tooFewInputs", "given 4", none, 1, 4},
        {"six inputs", "panelbrk:tooManyInputs", "given 6",
         [](BreaktestArguments& a) { a.append(standin::createScalar(1)); }},
        {"two outputs", "panelbrk:tooManyOutputs", "one struct", none, 2},
        {"single y", "panelbrk:notRealDouble", "y (input 1)",
         put(0, [] { return standin::createArray(ArrayClass::Single, {24, 1}); })},
        {"int32 X", "panelbrk:notRealDouble", "X (input 2)",
         put(1, [] { return standin::createArray(ArrayClass::Int32, {24, 2}); })},
        {"complex W", "panelbrk:notRealDouble", "W (input 3)",
         put(2, [] { return standin::createArray(ArrayClass::Double, {3, 3}, true); })},
        {"logical T", "panelbrk:notRealDouble", "T (input 4)", put(3, [] { return standin::createLogicalScalar(true); })},
        {"X 3-D", "panelbrk:notMatrix", "X (input 2)", put(1, [] { return standin::createArray(ArrayClass::Double, {12, 2, 2}); })},
        {"NaN in y", "panelbrk:nonFinite", "y (input 1)",
         [](BreaktestArguments& a) { std::vector<double> y(24, 1.0); y[5] = NAN; a.replace(0, standin::createMatrix(24, 1, y)); }},
        {"Inf in W", "panelbrk:nonFinite", "W (input 3)",
         put(2, [] { return standin::createMatrix(3, 3, {1, 0, 0, 0, INFINITY, 0, 0, 0, 1}); })},
        {"T not dividing", "panelbrk:sizeMismatch", "T (input 4)", put(3, scalar(5))},
        {"T fractional", "panelbrk:sizeMismatch", "T (input 4)", put(3, scalar(2.5))},
        {"T zero", "panelbrk:sizeMismatch", "T (input 4)", put(3, scalar(0))},
        {"T a vector", "panelbrk:sizeMismatch", "T (input 4)", put(3, periods({8, 8}))},
        {"y too short", "panelbrk:sizeMismatch", "y (input 1)", put(0, [] { return standin::createMatrix(23, 1, std::vector<double>(23)); })},
        {"W 2x2", "panelbrk:sizeMismatch", "W (input 3)", put(2, [] { return standin::createMatrix(2, 2, {1, 0, 0, 1}); })},
        {"X without columns", "panelbrk:sizeMismatch", "at least one column", put(1, [] { return standin::createMatrix(24, 0, {}); })},
        {"settings a double", "panelbrk:invalidOption", "settings (input 5) must be a scalar struct", put(4, scalar(1))},
        {"settings 1x2", "panelbrk:invalidOption", "settings (input 5)",
         put(4, [] { return standin::createStruct({1, 2}, {"task"}); })},
        {"settings empty", "panelbrk:invalidOption", "settings (input 5)",
         put(4, [] { return standin::createStruct({0, 0}, {"task"}); })},
        {"unknown task", "panelbrk:invalidOption", "settings.task must be", with("task", text("supF"))},
        {"task a number", "panelbrk:invalidOption", "settings.task must be", with("task", scalar(1))},
        {"task a column of chars", "panelbrk:invalidOption", "settings.task must be",
         with("task", [] { return standin::createArray(ArrayClass::Char, {3, 1}); })},
        {"unknown clusters", "panelbrk:invalidOption", "settings.clusters must be", with("clusters", text("unit"))},
        {"unknown statistic", "panelbrk:invalidOption", "settings.statistic must be", with("statistic", text("lr"))},
        {"breaks fractional", "panelbrk:invalidOption", "whole numbers", with("breaks", scalar(1.5))},
        {"breaks negative", "panelbrk:invalidOption", "whole numbers", with("breaks", scalar(-1))},
        {"replications 2^31", "panelbrk:invalidOption", "whole numbers", with("replications", scalar(2147483648.0))},
        {"breaks a vector", "panelbrk:invalidOption", "settings.breaks must be a finite real scalar",
         with("breaks", periods({1, 2}))},
        {"seed complex", "panelbrk:invalidOption", "settings.seed must be a finite real scalar",
         with("seed", [] { return standin::createArray(ArrayClass::Double, {1, 1}, true); })},
        {"threads int8", "panelbrk:invalidOption", "settings.threads must be a finite real scalar",
         with("threads", [] { return standin::createArray(ArrayClass::Int8, {1, 1}); })},
        {"level NaN", "panelbrk:invalidOption", "settings.level must be a finite real scalar", with("level", scalar(NAN))},
        {"date 1", "panelbrk:invalidOption", "from 2 to T = 8", with("dates", periods({1}))},
        {"date 9", "panelbrk:invalidOption", "from 2 to T = 8", with("dates", periods({3, 9}))},
        {"date fractional", "panelbrk:invalidOption", "from 2 to T = 8", with("dates", periods({4.5}))},
        {"date NaN", "panelbrk:invalidOption", "settings.dates must be real finite periods", with("dates", periods({NAN}))},
        {"dates int32", "panelbrk:invalidOption", "settings.dates must be real finite periods",
         with("dates", [] { return standin::createArray(ArrayClass::Int32, {1, 1}); })},
        {"moments for a test", "panelbrk:invalidOption", "settings.moments goes with task 'intervals'",
         with("moments", [] { return standin::createMatrix(7, 9, std::vector<double>(63)); })},
        {"moments 7x8", "panelbrk:invalidOption", "a real finite 7 x 9 matrix",
         intervalsWith([] { return standin::createMatrix(7, 8, std::vector<double>(56)); })},
        {"moments NaN", "panelbrk:invalidOption", "a real finite 7 x 9 matrix",
         intervalsWith([] { std::vector<double> m(63); m[10] = NAN; return standin::createMatrix(7, 9, m); })},
        {"moments sparse", "panelbrk:invalidOption", "a real finite 7 x 9 matrix",
         intervalsWith([] { return standin::createSparse(7, 9, 0); })},
        {"moments no panel has (r'Wr negative)", "panelbrk:invalidOption", "are no panel's",
         intervalsWith([] { std::vector<double> m(63); m[6] = -1; return standin::createMatrix(7, 9, m); })},
        // Sizes checked against the panel before any output is made.
        {"breaks beyond the periods", "panelbrk:tooManyBreaks", "allow at most 3 breaks", with("breaks", scalar(4))},
        {"breaks 1e9", "panelbrk:tooManyBreaks", "settings.breaks is 1e+09", with("breaks", scalar(1e9))},
        {"sequential l + 1 beyond the periods", "panelbrk:tooManyBreaks", "adds one to l",
         fields([] { return Fields{{"task", standin::createString("sequential")}, {"breaks", standin::createScalar(3)}}; })},
        {"minRegimeLength 0", "panelbrk:invalidOption", "settings.minRegimeLength must be a whole number of periods from 1 to T = 8",
         with("minRegimeLength", scalar(0))},
        {"minRegimeLength beyond T", "panelbrk:invalidOption", "given 9", with("minRegimeLength", scalar(9))},
        // W positive semidefinite as far as its diagonal and 2 x 2 blocks tell.
        {"W with a negative weight", "panelbrk:notConvex", "diagonal entry W(1,1) is negative",
         put(2, [] { return standin::createMatrix(3, 3, {-5, 0, 0, 0, 1, 0, 0, 0, 1}); })},
        {"W = -eye(M)", "panelbrk:notConvex", "not positive semidefinite",
         put(2, [] { return standin::createMatrix(3, 3, {-1, 0, 0, 0, -1, 0, 0, 0, -1}); })},
        {"W with an indefinite 2 x 2 block", "panelbrk:notConvex", "2 x 2 block of units 1 and 3",
         put(2, [] { return standin::createMatrix(3, 3, {1, 0, 2, 0, 1, 0, 2, 0, 1}); })},
        {"sparse W with an indefinite 2 x 2 block", "panelbrk:notConvex", "2 x 2 block of units 2 and 3",
         put(2, [] { return standin::createSparseMatrix(3, 3, {1, 0, 0, 0, 1, 3, 0, 1, 1}); })},
        // Found by the fuzzer: sizes read before values, and no element count that wraps.
        {"W 2^63 x 2, whose element count wraps to 0", "panelbrk:sizeMismatch", "W (input 3) must be 3 x 3",
         put(2, [] { return standin::createWithoutStorage(ArrayClass::Double, {mwSize(1) << 63, 2}); })},
        {"more dates than periods, none read", "panelbrk:tooManyBreaks", "at most 7",
         with("dates", [] { return standin::createWithoutStorage(ArrayClass::Double, {1, mwSize(1) << 40}); })},
        {"seven inputs and two outputs", "panelbrk:tooManyInputs", "given 7",
         [](BreaktestArguments& a) { a.append(standin::createScalar(1)); a.append(standin::createScalar(1)); }, 2},
        // unitEffectInverse the pseudo-inverse of the unit effects' normal matrix (balanced, W = I:
        // S = T (I - 1 1'/M)), not 1e300 * ones.
        {"unitEffectInverse 1e300 * ones", "panelbrk:invalidOption", "is not the pseudo-inverse",
         [](BreaktestArguments& a) {
             // An empty W stands for the identity, the case in which the formula above holds.
             a.replace(2, standin::createMatrix(0, 0, {}));
             mxArray* observed = standin::createArray(ArrayClass::Logical, {3, 8});
             // Every unit is observed in every period, which makes the panel balanced. With M = 3
             // and T = 8 the pseudo-inverse then has 1/12 on its diagonal and -1/24 elsewhere.
             for (int n = 0; n < 24; ++n) mxGetLogicals(observed)[n] = 1;
             // Weights of 1/3 for 3 units sum to 1, so the check on periodWeights passes and the
             // refusal comes from unitEffectInverse.
             a.replace(4, settingsOf({{"observed", observed},
                                      {"periodWeights", standin::createMatrix(3, 8, std::vector<double>(24, 1.0 / 3))},
                                      {"unitEffects", standin::createLogicalScalar(true)},
                                      {"unitEffectInverse", standin::createMatrix(3, 3, std::vector<double>(9, 1e300))}}));
         }},
        // The time effects' weights of a period sum to 1.
        {"periodWeights not summing to 1", "panelbrk:invalidOption", "the weights of period 1 sum to 1.5",
         with("periodWeights", [] { return standin::createMatrix(3, 8, std::vector<double>(24, 0.5)); })},
        {"sharedEffects a number", "panelbrk:invalidOption", "settings.sharedEffects must be true or false",
         with("sharedEffects", scalar(1))},
        {"sharedEffects with the sequential task", "panelbrk:invalidOption", "'sup', 'udmax' and 'known'",
         [](BreaktestArguments& a) {
             // sharedEffects is a proper logical here, unlike in the case above, so it is the
             // combination with the task that is refused.
             a.replace(4, settingsOf({{"task", standin::createString("sequential")},
                                      {"sharedEffects", standin::createLogicalScalar(true)}}));
         }},
        {"ssrFloor negative", "panelbrk:invalidOption", "settings.ssrFloor must be at least 0",
         with("ssrFloor", scalar(-1))},
    };
    for (standin::HostFlavour host : {standin::HostFlavour::octave, standin::HostFlavour::matlab}) {
        standin::setHostFlavour(host);
        for (const BadCall& bad : calls) {
            SCOPED_TRACE(std::string(bad.what) + (host == standin::HostFlavour::octave ? " (Octave)" : " (MATLAB)"));
            // Fresh valid arguments for each case and host, so one case's damage cannot reach the
            // next and the only thing wrong is what spoil does.
            BreaktestArguments args(p, true, {{"breaks", standin::createScalar(1)}});
            bad.spoil(args);
            const StructCall c = structCall(args, 0, 0, bad.nlhs, bad.nrhs);
            // Fatal: without an error there is no identifier or message to examine.
            ASSERT_TRUE(c.raised);
            EXPECT_EQ(c.identifier, bad.identifier) << c.message;
            EXPECT_NE(c.message.find(bad.mention), std::string::npos) << c.message;
            // Shows that the refusal came before any output was made. A check moved behind the
            // creation of the outputs would still raise the right error but fail here.
            EXPECT_EQ(c.hostAllocations, 0u);
            expectCleanCall(c);
        }
    }
    standin::setHostFlavour(standin::HostFlavour::octave);
}

// A value too long for the gateway's buffer: Octave's mxGetString then writes nothing, MATLAB's
// a truncated copy, and neither may reach the message.
TEST(BreaktestGateway, AnOverlongTextSettingIsRefusedOnEitherHost) {
    for (standin::HostFlavour host : {standin::HostFlavour::octave, standin::HostFlavour::matlab}) {
        SCOPED_TRACE(host == standin::HostFlavour::octave ? "Octave" : "MATLAB");
        standin::setHostFlavour(host);
        // The three settings that take a text. Each must fail with its own name in the message.
        for (const char* name : {"task", "clusters", "statistic"}) {
            SCOPED_TRACE(name);
            BreaktestArguments args(randomPanel(3, 8, 2, 5), true,
                                    {{name, standin::createString(std::string(40, 'x'))}});
            const StructCall c = structCall(args);
            ASSERT_TRUE(c.raised);
            EXPECT_EQ(c.identifier, "panelbrk:invalidOption");
            EXPECT_NE(c.message.find(std::string("settings.") + name + " must be"), std::string::npos) << c.message;
            // Three letters and not all forty, so that a truncated copy of the value is found too.
            EXPECT_EQ(c.message.find("xxx"), std::string::npos) << c.message;
            expectCleanCall(c);
        }
    }
    standin::setHostFlavour(standin::HostFlavour::octave);
}

// Settings the library refuses that the gateway does not check are reported in its words, the
// outputs made for the run freed.
TEST(BreaktestGateway, SettingsTheLibraryRefusesAreReportedAfterTheOutputsAreFreed) {
    // Zero is a whole number and not negative, so it passes the gateway's own check, which refuses
    // -1, and is left to the library.
    BreaktestArguments args(randomPanel(3, 8, 2, 5), true, {{"breaks", standin::createScalar(0)}});
    const StructCall c = structCall(args);
    ASSERT_TRUE(c.raised);
    EXPECT_EQ(c.identifier, "panelbrk:invalidOption");
    EXPECT_NE(c.message.find("do not fit the panel"), std::string::npos) << c.message;
    EXPECT_NE(c.message.find("breaks must be 1..floor(T/h)-1"), std::string::npos) << c.message;
    // The opposite of the bad calls above: outputs already exist when the library refuses, so this
    // run exercises their release. If the gateway came to check this setting itself, the test
    // would need another one.
    EXPECT_GT(c.hostAllocations, 0u);
    expectCleanCall(c);
}

// Replications whose statistics would not fit in the memory the process may still take are
// refused before anything is made (here a budget of 64 MiB: 2^31-1 replications need 16 GiB).
TEST(BreaktestGateway, ReplicationsBeyondTheMemoryBudgetAreRefusedBeforeAnythingIsMade) {
    // Sets the budget for the whole test, so it must be created before the first call.
    const panelbrk::testing::BudgetVariable budget("64M");
    // Both counts pass the range check, which refuses 2^31, and so reach the memory check. 1e8
    // statistics of 8 bytes take 800 MB, far above 64 MiB.
    for (double replications : {2147483647.0, 1e8}) {
        BreaktestArguments args(randomPanel(3, 8, 2, 5), true,
                                {{"replications", standin::createScalar(replications)}});
        const StructCall c = structCall(args);
        ASSERT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "panelbrk:outOfMemory") << c.message;
        EXPECT_NE(c.message.find("Ask for fewer replications"), std::string::npos) << c.message;
        // Nothing may be created first, since the outputs would include the very array that does
        // not fit.
        EXPECT_EQ(c.hostAllocations, 0u);
        expectCleanCall(c);
    }
}

// Ctrl-C during the bootstrap: whenever the host reports it after the statistic of the data is
// found, the call leaves with panelbrk:interrupted, having freed everything and returned nothing.
// One thread, so that the polls (on the calling thread only) fall alike in every call.
TEST(BreaktestGateway, CtrlCDuringTheBootstrapLeavesWithItsOwnErrorAndNothingBehind) {
    const Panel p = randomPanel(8, 16, 2, 13);
    // Both forms: the demeaned data's, and the unit effects shared by the regimes.
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared effects" : "plain");
        // Makes new arrays at every call, because each settings struct takes over the fields it is
        // given.
        const auto settings = [&](double replications) {
            Fields fields = {{"replications", standin::createScalar(replications)},
                             {"threads", standin::createScalar(1)}};
            if (shared) fields.push_back({"sharedEffects", standin::createLogicalScalar(true)});
            return fields;
        };
        // Runs one complete call and returns how often it polled the host. EXPECT is used because
        // a fatal ASSERT cannot stand in a function that returns a value.
        const auto pollsOf = [&](double replications) {
            BreaktestArguments args(p, true, settings(replications));
            const StructCall c = structCall(args);
            EXPECT_FALSE(c.raised) << c.identifier << ": " << c.message;
            return standin::interruptPolls();
        };
        // The polls made without any replication. Those beyond this number in the next run belong
        // to the bootstrap.
        const std::size_t withoutBootstrap = pollsOf(0);
        const std::size_t withBootstrap = pollsOf(30);
        // Demands at least three polls in the bootstrap, so that there is a stretch in which to
        // interrupt it.
        ASSERT_GT(withBootstrap, withoutBootstrap + 2) << "the bootstrap polls too seldom";
        // The first, a middle and the last poll of the bootstrap: counts of 10 and 20 would give
        // 11, 15 and 20.
        for (std::size_t at : {withoutBootstrap + 1, (withoutBootstrap + withBootstrap) / 2, withBootstrap}) {
            SCOPED_TRACE("poll " + std::to_string(at) + " of " + std::to_string(withBootstrap));
            BreaktestArguments args(p, true, settings(30));
            // Makes the host report Ctrl-C at the given poll; the numbers hold because this call
            // repeats the one counted.
            standin::requestInterrupt(at);
            const StructCall c = structCall(args);
            // Withdrawn before the checks, since a failing ASSERT leaves the test at once and
            // would let the request reach a later call.
            standin::requestInterrupt(0);
            ASSERT_TRUE(c.raised);
            EXPECT_EQ(c.identifier, "panelbrk:interrupted") << c.message;
            // No part of a result may come back, even when the interrupt falls on the last poll.
            EXPECT_TRUE(c.fields.empty());
            expectCleanCall(c);
        }
    }
}

// Makes each allocation of a call fail in turn, for three kinds of call, and then checks that an
// ordinary call still gives the result of an undisturbed one.
TEST(BreaktestGateway, EveryFailedAllocationIsReportedAndReleased) {
    const Panel p = randomPanel(4, 10, 2, 9);
    // "shared" is a label of this test and not a task: it stands for the sup task with
    // sharedEffects on.
    for (const char* task : {"sup", "intervals", "shared"}) {
        SCOPED_TRACE(task);
        const bool shared = std::string(task) == "shared";
        // One thread, so that every allocation fails in one place whatever the machine.
        Fields fields = {{"task", standin::createString(shared ? "sup" : task)},
                         {"replications", standin::createScalar(3)},
                         {"threads", standin::createScalar(1)}};
        // The type is spelled out on both sides because a bare braced list cannot be an operand of
        // the conditional operator.
        fields.push_back(shared ? Fields::value_type{"sharedEffects", standin::createLogicalScalar(true)}
                                : Fields::value_type{"dates", row({5})});
        BreaktestArguments args(p, true, fields);
        // Found without a using declaration through the namespace of args' base class. It returns
        // the undisturbed call, the reference for the one below.
        const StructCall full = expectEveryFailedAllocationReleased(args);
        // Run after all the failures: whatever the process keeps between calls must still be
        // usable.
        const StructCall after = structCall(args);
        // Fatal, because the loop below indexes both lists of values by the same field number.
        ASSERT_EQ(after.fields, full.fields);
        for (std::size_t f = 0; f < full.fields.size(); ++f) EXPECT_TRUE(sameBits(after.values[f], full.values[f]));
    }
}

}  // namespace
