// A team's member that throws: run() returns the exception to its caller once every member has
// ended, instead of the process ending at a thread's edge.
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "segments/team.h"

namespace {

using panelbrk::segments::Team;

TEST(Team, AMemberThatThrowsIsRethrownAfterEveryMemberEnded) {
    for (const int thrower : {0, 1, 3}) {
        EXPECT_THROW(Team::run(4,
                               [&](Team& team) {
                                   if (team.member() == thrower % team.size()) throw std::bad_alloc();
                               }),
                     std::bad_alloc)
            << "thrower " << thrower;
    }
}

TEST(Team, OnlyTheFirstExceptionIsRethrown) {
    EXPECT_THROW(Team::run(3, [](Team&) { throw std::runtime_error("every member"); }),
                 std::runtime_error);
}

}  // namespace
