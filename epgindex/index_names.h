// SPDX-License-Identifier: MIT
// The names one run works with, all relative to the schedule's directory:
// the two indexes, the temporaries they are written to first, and the lock
// file that runs on the same schedule name take turns through.
#ifndef QUARN_EPGINDEX_INDEX_NAMES_H
#define QUARN_EPGINDEX_INDEX_NAMES_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "epgindex/index_file.h"

enum : size_t { INDEX_NAME_MAX = NAME_MAX + 1 };

// The temporaries are "<stem>.idxc.tmp" or "<stem>.idxe.tmp" and eight
// hexadecimal digits, the lock file "<stem>.idxlock". The stem is the
// schedule's name without its directory, or for a name too long to take
// those endings, sixteen hexadecimal digits made from it.
#define INDEX_TEMP_INFIX ".tmp"
#define INDEX_LOCK_SUFFIX ".idxlock"
enum : size_t { INDEX_TEMP_DIGITS = 8 };

struct IndexNames {
  char index[2][INDEX_NAME_MAX];  // "<schedule>.idxc", "<schedule>.idxe"
  char stem[INDEX_NAME_MAX];
  char lock[INDEX_NAME_MAX];
};

// Names everything after the schedule path; returns 0, or ENAMETOOLONG for
// a name too long for an index.
int nameIndexes(IndexNames* names, const char* schedulePath);

// Opens the directory of the schedule, once: nothing a run touches can then
// be moved under it by renaming a directory on the way. Returns the
// descriptor, or -1 with *error set.
int openScheduleDirectory(const char* schedulePath, int* error);

// A name of the temporaries' form for an index, different at each attempt
// and between runs; false when it does not fit.
bool tempName(char* out, const char* stem, IndexFile file, uint32_t attempt);

// True for a name of the temporaries' form made from this stem.
bool isTempName(const char* name, const char* stem);

#endif
