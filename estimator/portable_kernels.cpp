#include "estimator/vector_kernels.h"

#define PANELBRK_KERNEL_NAMESPACE portable
#define PANELBRK_KERNEL_TARGET
#include "estimator/moment_kernel.h"
#include "estimator/sweep_kernel.h"
