// The lanes of the segment engine's batched work: SegmentEngine::kBatch bootstrap draws side by
// side (draw fastest), each lane's arithmetic that of one draw alone, so that a loop over the
// lanes vectorises without changing any lane's bits.
#ifndef PANELBRK_SEGMENTS_LANES_H
#define PANELBRK_SEGMENTS_LANES_H

// Where the compiler and the processor allow, a function so marked gets a twin with AVX2's four
// lanes (without FMA: the same bits), chosen at load time; the default twin is plain C++.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(PANELBRK_PORTABLE)
#define PANELBRK_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PANELBRK_LANE_CLONES
#endif

#endif
