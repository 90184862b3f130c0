// The vector kernels at the width every processor of the architecture has.
#define PANELBRK_KERNEL_NAMESPACE portable
#define PANELBRK_KERNEL_TARGET
#include "estimator/vector_kernel_bodies.inc"
