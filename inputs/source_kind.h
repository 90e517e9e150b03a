// SPDX-License-Identifier: MIT
// The kinds of source texts that input definitions carry.
#ifndef QUARN_INPUTS_SOURCE_KIND_H
#define QUARN_INPUTS_SOURCE_KIND_H

#include <stdint.h>

enum SourceKind : uint8_t {
  SOURCE_NONE = 0,  // empty, or none of the prefixes below
  SOURCE_HTTP = 1,  // "http:"
  SOURCE_TSID = 2,  // "tsid:"
  SOURCE_OTID = 3,  // "otid:"
};

// Classifies a source by its first five characters, case included.
SourceKind sourceKind(const char* source);

#endif
