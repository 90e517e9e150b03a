// SPDX-License-Identifier: MIT
// What the file system says of a path, asked without opening it.
#ifndef QUARN_INPUTS_FILE_SIZE_H
#define QUARN_INPUTS_FILE_SIZE_H

#include <stdint.h>

// The size in bytes of what the path names, 2147483647 for anything larger,
// or -1 when it cannot be examined. Nothing is opened.
int32_t fileSize(const char* path);

// True for anything that can be examined, a directory too.
bool fileExists(const char* path);

#endif
