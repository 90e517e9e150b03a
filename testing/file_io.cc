// SPDX-License-Identifier: MIT
#include "testing/file_io.h"

#include <stdio.h>
#include <stdlib.h>

// fclose runs only after fopen and fwrite succeeded, and its failure also aborts, because buffered
// bytes may reach the file only at close.
void writeFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      fclose(file) != 0) {
    fprintf(stderr, "test fixture: cannot write %s\n", path.c_str());
    abort();
  }
}

// Reads in 64 KiB chunks until fread returns 0. A read error ends the loop just as end of file
// does, leaving the bytes read so far.
std::string readFile(const std::string& path) {
  std::string result;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return result;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) result.append(buffer, n);
  fclose(file);
  return result;
}
