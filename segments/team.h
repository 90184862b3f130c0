// A team of threads that lives for one computation: the caller and up to threads - 1 threads
// started for it, all ended before run() returns, so a call leaves no thread behind (the host
// process's threads are those of the modules' own pools, nothing more). The members share the
// work of a phase by index and wait for each other between phases.
#ifndef PANELBRK_SEGMENTS_TEAM_H
#define PANELBRK_SEGMENTS_TEAM_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace panelbrk {
namespace segments {

// A member's scratch of n doubles rounded up to whole cache lines plus one, so that members'
// scratch areas laid end to end never share a line.
inline std::size_t paddedToCacheLines(std::size_t n) { return (n + 7) / 8 * 8 + 8; }

class Team {
public:
    // Calls body(team) on every member; team.member() is 0 on the caller. Threads that cannot
    // be started leave their share to the members that did start, so results must not depend
    // on size(). A body that throws ends its own member only: once every member has returned,
    // run() rethrows the first exception caught (none reaches a thread's edge, which would end
    // the process). A body that waits at barriers must not throw between them: the others
    // would wait for it for ever.
    static void run(int threads, const std::function<void(Team&)>& body);

    int member() const { return member_; }
    int size() const { return shared_->size; }
    // Returns when every member has called it.
    void barrier();

    // The indices first, first + 1, ..., last - 1 of this member: every size()-th from
    // first + member(), which spreads triangular work evenly.
    template <typename Task>
    void share(long long first, long long last, const Task& task) const {
        for (long long i = first + member_; i < last; i += shared_->size) task(i);
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        int size = 1;
        bool started = false;
        int arrived = 0;
        long long generation = 0;
        std::exception_ptr failure;  // the first exception a body threw
    };
    static void runMember(Shared& shared, int member, const std::function<void(Team&)>& body);
    Team(Shared* shared, int member) : shared_(shared), member_(member) {}
    Shared* shared_;
    int member_;
};

}  // namespace segments
}  // namespace panelbrk

#endif
