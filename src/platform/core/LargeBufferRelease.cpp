#include "platform/core/LargeBufferRelease.h"

// Any C library header defines __GLIBC__ when the library is glibc.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseLargeBuffersToTheSystem() {
#if defined(__GLIBC__)
    // Tiles (256 KiB) stay below it; thumbnails, image bytes and their decoding buffers go above.
    constexpr int kMappingThreshold = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMappingThreshold);
#endif
}
