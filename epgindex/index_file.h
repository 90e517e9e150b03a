// SPDX-License-Identifier: MIT
// The two index files of a schedule, and the sink that takes their bytes:
// what the writer above and the publication below both name.
#ifndef QUARN_EPGINDEX_INDEX_FILE_H
#define QUARN_EPGINDEX_INDEX_FILE_H

#include <stddef.h>
#include <stdint.h>

enum IndexFile : uint8_t { CHANNEL_INDEX, EVENT_INDEX };

// Suffix appended to the schedule file's whole name.
inline const char* indexSuffix(IndexFile file) {
  return file == CHANNEL_INDEX ? ".idxc" : ".idxe";
}

// Takes the next bytes of one index file; returns 0, or an errno value when
// they could not be delivered.
typedef int (*IndexSink)(void* context, IndexFile file, const char* bytes, size_t length);

#endif
