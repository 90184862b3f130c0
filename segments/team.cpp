/*
 * Runs one body on the caller and on as many helper threads as could be started, then joins them
 * and rethrows the first failure. Helpers wait at a gate until the final team size is known,
 * because share() strides by it. The gate and the barriers use one mutex and condition variable.
 */
#include "segments/team.h"

#include <thread>
#include <vector>

namespace panelbrk {
namespace segments {

void Team::run(int threads, const std::function<void(Team&)>& body) {
    Shared shared;
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads > 1 ? static_cast<std::size_t>(threads - 1) : 0);
        for (int m = 1; m < threads; ++m) {
            helpers.emplace_back([&shared, &body, m] {
                {
                    std::unique_lock<std::mutex> lock(shared.mutex);
                    shared.wake.wait(lock, [&] { return shared.started; });
                }
                runMember(shared, m, body);
            });
        }
    } catch (...) {
        // Fewer helpers (out of memory, or no more threads): the members started do the work.
    }
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.size = static_cast<int>(helpers.size()) + 1;
        shared.started = true;
    }
    shared.wake.notify_all();
    runMember(shared, 0, body);
    // Helpers hold references to shared and body, so all must have ended before run() returns or
    // throws.
    for (std::thread& helper : helpers) helper.join();
    if (shared.failure) std::rethrow_exception(shared.failure);
}

void Team::runMember(Shared& shared, int member, const std::function<void(Team&)>& body) {
    Team team(&shared, member);
    try {
        body(team);
    } catch (...) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.failure) shared.failure = std::current_exception();
    }
}

void Team::barrier() {
    if (shared_->size == 1) return;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // The wait tests the generation because arrived is back at 0 once the last member comes. With
    // size 3, two members sleep at generation 0 and the third moves it to 1, releasing both.
    const long long generation = shared_->generation;
    if (++shared_->arrived == shared_->size) {
        shared_->arrived = 0;
        ++shared_->generation;
        shared_->wake.notify_all();
        return;
    }
    shared_->wake.wait(lock, [&] { return shared_->generation != generation; });
}

}  // namespace segments
}  // namespace panelbrk
