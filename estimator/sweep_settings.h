// How the bit-exact sweeps run, and their defaults: the one place they are written.
#ifndef PANELBRK_ESTIMATOR_SWEEP_SETTINGS_H
#define PANELBRK_ESTIMATOR_SWEEP_SETTINGS_H

#include "numerics/interrupt.h"

namespace panelbrk {

struct SweepSettings {
    double lambda = 0.0;                   // penalty level
    const double* breakWeights = nullptr;  // w: T-1 weights; row j >= 1 uses w[j-1]; unread if T = 1
    double tol = 1e-8;       // stopping threshold of the sweeps, relative tolerance of line searches
    double maxSweeps = 1e5;  // sweep limit, compared as a real number (2.5 allows three sweeps);
                             // +Inf for none (see BreakPathReport::stalled)
    InterruptHook interrupt;  // polled before every sweep after the first
};

}  // namespace panelbrk

#endif
