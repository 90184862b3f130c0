// A caller's request to stop a long computation, e.g. the host's Ctrl-C. The solvers poll it
// between sweeps, rounds and penalty levels, and leave with Interrupted once they have released
// everything they allocated; no partial result is returned.
#ifndef PANELBRK_NUMERICS_INTERRUPT_H
#define PANELBRK_NUMERICS_INTERRUPT_H

#include <atomic>
#include <stdexcept>
#include <thread>

namespace panelbrk {

// Thrown by a solver whose interrupt hook asked it to stop.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("the computation was interrupted") {}
};

// check(context) returns true when the computation should stop. It is called only on the thread
// that called the solver (hosts allow their interrupt query there alone), and often: it should
// be cheap. A hook without check never stops anything.
struct InterruptHook {
    bool (*check)(void* context) = nullptr;
    void* context = nullptr;

    bool requested() const { return check != nullptr && check(context); }
    void throwIfRequested() const {
        if (requested()) throw Interrupted();
    }
};

// The hook shared by the threads of one call: the calling thread asks the hook, every thread
// sees the answer. Once stopped, it stays stopped.
class InterruptFlag {
public:
    explicit InterruptFlag(const InterruptHook& hook)
        : hook_(hook), caller_(std::this_thread::get_id()) {}

    bool stopped() {
        if (!stopped_.load(std::memory_order_relaxed) &&
            std::this_thread::get_id() == caller_ && hook_.requested())
            stopped_.store(true);
        return stopped_.load(std::memory_order_relaxed);
    }
    void throwIfStopped() {
        if (stopped()) throw Interrupted();
    }

private:
    InterruptHook hook_;
    std::thread::id caller_;
    std::atomic<bool> stopped_{false};
};

}  // namespace panelbrk

#endif
