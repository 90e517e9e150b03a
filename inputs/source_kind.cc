// SPDX-License-Identifier: MIT
#include "inputs/source_kind.h"

#include <string.h>

SourceKind sourceKind(const char* source) {
  if (source == nullptr) return SOURCE_NONE;
  // A shorter text stops the comparison at its NUL and equals none of them.
  if (strncmp(source, "http:", 5) == 0) return SOURCE_HTTP;
  if (strncmp(source, "tsid:", 5) == 0) return SOURCE_TSID;
  if (strncmp(source, "otid:", 5) == 0) return SOURCE_OTID;
  return SOURCE_NONE;
}
