#pragma once

// Image bytes and decoded pictures are buffers of megabytes, made and freed by the store thread and
// the thread pool. glibc's allocator raises its mapping threshold after the first such buffer is
// freed, and later ones are carved from its heaps, where one small block left behind pins the freed
// megabytes around it: the process keeps them although nothing uses them. A fixed threshold keeps
// every large buffer in a mapping of its own, returned to the system when freed. The Windows heap
// does the same for large blocks by itself.
void releaseLargeBuffersToTheSystem();
