// SPDX-License-Identifier: MIT
#include "testing/memory_sink.h"

#include <errno.h>

int toMemory(void* context, IndexFile file, const char* bytes, size_t length) {
  MemorySink* sink = static_cast<MemorySink*>(context);
  // `calls` grows only while failAt is set. With failAt 3, deliveries one and two are kept, and
  // every later one returns ENOSPC and appends nothing.
  if (sink->failAt != 0 && ++sink->calls >= sink->failAt) return ENOSPC;
  sink->files[file].append(bytes, length);
  sink->deliveries[file].push_back(length);
  return 0;
}
