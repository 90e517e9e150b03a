// SPDX-License-Identifier: MIT
// An IndexSink that keeps the two index files in memory, for tests and fuzz
// targets that run the index writer without files.
#ifndef QUARN_TESTING_MEMORY_SINK_H
#define QUARN_TESTING_MEMORY_SINK_H

#include <stddef.h>

#include <string>
#include <vector>

#include "epgindex/index_files.h"

struct MemorySink {
  std::string files[2];              // what reached each index, by IndexFile
  std::vector<size_t> deliveries[2];  // the length of each delivery
  int calls = 0;                      // deliveries counted while failAt is set
  int failAt = 0;                     // from this delivery on, each fails (0: none)
};

// The IndexSink; its context is a MemorySink. A failing delivery gives ENOSPC.
int toMemory(void* context, IndexFile file, const char* bytes, size_t length);

#endif
