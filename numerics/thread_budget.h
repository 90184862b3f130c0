// How many threads a call may use. Users who run many MATLAB or Octave workers at once cap every
// call of the module through the PANELBRK_NUM_THREADS environment variable or a call's option.
#ifndef PANELBRK_NUMERICS_THREAD_BUDGET_H
#define PANELBRK_NUMERICS_THREAD_BUDGET_H

namespace panelbrk {

// The most threads a call may start: requested when positive; else PANELBRK_NUM_THREADS when it
// is a positive integer; else the machine's hardware threads. Never more than the hardware
// threads (where the machine tells them), never fewer than 1: more threads than cores only add
// switching, and a pool grown past the machine would stay grown. Read at every call, so a
// change of the variable takes effect at the next call.
int threadBudget(int requested = 0);

// The machine's hardware threads, at least 1.
int hardwareThreads();

// The budget that PANELBRK_NUM_THREADS gives, or 0 when it is unset or not a positive integer.
int threadBudgetFromEnvironment();

}  // namespace panelbrk

#endif
