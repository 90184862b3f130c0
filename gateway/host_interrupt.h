// Whether the user pressed Ctrl-C in the host during the call, for the libraries' interrupt
// hook. Call it only from the thread that entered mexFunction.
//
// MATLAB flags the request for utIsInterruptPending (libut), which the stand-in host offers too.
// Octave's signal handler only records the signal; octave_quit() turns a pending Ctrl-C into an
// octave::interrupt_exception, caught here so that the module leaves with its own error after
// freeing its work. The interrupt is then consumed, as Octave does when it recovers from one;
// leaving the state at "being handled" would swallow the user's next Ctrl-C.
#ifndef PANELBRK_GATEWAY_HOST_INTERRUPT_H
#define PANELBRK_GATEWAY_HOST_INTERRUPT_H

#include "mex.h"

#if defined(HAVE_OCTAVE)
#include "quit.h"
#else
extern "C" bool utIsInterruptPending(void);
#endif

namespace panelbrk {
namespace gateway {

inline bool hostInterruptPending() {
#if defined(HAVE_OCTAVE)
    try {
        octave_quit();
    } catch (const octave::interrupt_exception&) {
        octave_interrupt_state = 0;
        return true;
    }
    return false;
#else
    return utIsInterruptPending();
#endif
}

}  // namespace gateway
}  // namespace panelbrk

#endif
