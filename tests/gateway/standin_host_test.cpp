// The stand-in host's struct and scalar calls against what the real hosts do, as a probe module
// built with mkoctfile --mex found in Octave 7.3 and as MATLAB's reference pages state: the
// test's own mexFunction runs each probe inside a call, as a module would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "standin_host.h"

namespace {

std::function<void(const mxArray* const*)> g_probe;

}  // namespace

void mexFunction(int, mxArray*[], int, const mxArray* prhs[]) { g_probe(prhs); }

namespace {

using standin::ArrayClass;

struct Probe {
    standin::CallOutcome outcome;
    std::size_t misuse = 0;  // misuse the probe made
};

// Runs probe inside a call with the given input.
Probe probe(const mxArray* input, const std::function<void(const mxArray*)>& body) {
    g_probe = [&](const mxArray* const* prhs) { body(prhs[0]); };
    const std::size_t before = standin::hostMisuseCount();
    Probe p;
    p.outcome = standin::callMexFunction(0, 1, &input);
    p.misuse = standin::hostMisuseCount() - before;
    standin::destroyOutputs(p.outcome);
    return p;
}

mxArray* structWithA(double a) {
    mxArray* s = standin::createStruct({1, 1}, {"a", "b"});
    standin::setField(s, 0, "a", standin::createScalar(a));
    return s;
}

TEST(StandinHost, GetFieldIsNullForAnUnknownOrUnsetFieldOnBothHosts) {
    mxArray* s = structWithA(3);
    for (standin::HostFlavour host : {standin::HostFlavour::octave, standin::HostFlavour::matlab}) {
        standin::setHostFlavour(host);
        const Probe p = probe(s, [](const mxArray* in) {
            EXPECT_EQ(mxGetField(in, 0, "nosuch"), nullptr);
            EXPECT_EQ(mxGetField(in, 0, "b"), nullptr);   // a field of the input never set
            EXPECT_EQ(mxGetField(in, 0, "A"), nullptr);   // names match case-sensitively
            const mxArray* a = mxGetField(in, 0, "a");
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(mxGetScalar(a), 3.0);
            const char* names[] = {"x"};
            mxArray* made = mxCreateStructMatrix(1, 1, 1, names);
            EXPECT_EQ(mxGetField(made, 0, "x"), nullptr);
            mxDestroyArray(made);
        });
        EXPECT_FALSE(p.outcome.raised) << p.outcome.message;
        EXPECT_EQ(p.misuse, 0u) << standin::lastHostMisuse();
    }
    standin::setHostFlavour(standin::HostFlavour::octave);
    standin::destroyArray(s);
}

// Octave: "error: double: invalid type for mxArray::get_field_by_number", no identifier;
// MATLAB's reference: NULL.
TEST(StandinHost, GetFieldOfANonStructRaisesOnOctaveAndIsNullOnMatlab) {
    mxArray* d = standin::createScalar(1);
    // Nothing but the call in the body: a raised error leaves it by a jump.
    const mxArray* field = d;
    const auto body = [&field](const mxArray* in) { field = mxGetField(in, 0, "a"); };
    const Probe octave = probe(d, body);
    EXPECT_TRUE(octave.outcome.raised);
    EXPECT_EQ(octave.outcome.identifier, "");
    EXPECT_EQ(octave.outcome.message, "double: invalid type for mxArray::get_field_by_number");
    standin::setHostFlavour(standin::HostFlavour::matlab);
    const Probe matlab = probe(d, body);
    standin::setHostFlavour(standin::HostFlavour::octave);
    EXPECT_FALSE(matlab.outcome.raised);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(octave.misuse + matlab.misuse, 0u);
    standin::destroyArray(d);
}

// MATLAB returns NULL; Octave reads past its data (it crashed the probe): misuse. So does
// asking a class of NULL (Octave crashes on mxIsStruct(NULL)).
TEST(StandinHost, AnElementPastTheEndOrANullArrayIsMisuse) {
    mxArray* s = structWithA(1);
    const Probe past = probe(s, [](const mxArray* in) { EXPECT_EQ(mxGetField(in, 1, "a"), nullptr); });
    EXPECT_FALSE(past.outcome.raised);
    EXPECT_EQ(past.misuse, 1u);
    const Probe null = probe(s, [](const mxArray*) {
        EXPECT_FALSE(mxIsStruct(nullptr));
        EXPECT_EQ(mxGetScalar(nullptr), 0.0);
    });
    EXPECT_EQ(null.misuse, 2u);
    const Probe classes = probe(s, [](const mxArray* in) {
        EXPECT_TRUE(mxIsStruct(in));
        EXPECT_FALSE(mxIsDouble(in));
        EXPECT_FALSE(mxIsNumeric(in));
        EXPECT_STREQ(mxGetClassName(in), "struct");
    });
    EXPECT_EQ(classes.misuse, 0u);
    standin::destroyArray(s);
}

// What Octave's mxGetScalar gave for each class; an empty array, a cell and a struct are refused
// by both hosts (Octave raises, MATLAB's result is undefined): misuse here.
TEST(StandinHost, GetScalarConvertsTheFirstElementAsTheHostsDo) {
    struct Case {
        const char* what;
        mxArray* input;
        double expected;
    };
    const Case cases[] = {
        {"char 'xy'", standin::createString("xy"), 120.0},
        {"logical true", standin::createLogicalScalar(true), 1.0},
        {"double matrix", standin::createMatrix(2, 1, {-4, 5}), -4.0},
        {"sparse [0 2]", standin::createSparseMatrix(1, 2, {0, 2}), 2.0},
        {"sparse 1x1 zero", standin::createSparse(1, 1, 1), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Probe p = probe(c.input, [&](const mxArray* in) { EXPECT_EQ(mxGetScalar(in), c.expected); });
        EXPECT_EQ(p.misuse, 0u) << standin::lastHostMisuse();
        standin::destroyArray(c.input);
    }
    for (mxArray* refused : {standin::createMatrix(0, 0, {}), standin::createArray(ArrayClass::Cell, {1, 1}),
                             standin::createStruct({1, 1}, {"a"})}) {
        const Probe p = probe(refused, [](const mxArray* in) { EXPECT_EQ(mxGetScalar(in), 0.0); });
        EXPECT_EQ(p.misuse, 1u);
        standin::destroyArray(refused);
    }
}

// Octave: 2 x 3 x 4 gives M 2, N 12; 2 x 0 x 5 gives M 2, N 0.
TEST(StandinHost, GetNCountsEveryDimensionAfterTheFirst) {
    for (const std::vector<mwSize>& dims : {std::vector<mwSize>{2, 3, 4}, std::vector<mwSize>{2, 0, 5}}) {
        mxArray* a = standin::createArray(ArrayClass::Double, dims);
        const Probe p = probe(a, [&](const mxArray* in) {
            EXPECT_EQ(mxGetM(in), 2u);
            EXPECT_EQ(mxGetN(in), dims[1] * dims[2]);
        });
        EXPECT_EQ(p.misuse, 0u);
        standin::destroyArray(a);
    }
}

}  // namespace
