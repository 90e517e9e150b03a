// SPDX-License-Identifier: MIT
#include "inputs/file_size.h"

#include <sys/stat.h>

int32_t fileSize(const char* path) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0) return -1;
  // A huge file must not look absent, or it would be written over.
  return info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
}

bool fileExists(const char* path) { return fileSize(path) != -1; }
