// SPDX-License-Identifier: MIT
// Whole files as strings, for tests that write fixtures and read back what a
// program left.
#ifndef QUARN_TESTING_FILE_IO_H
#define QUARN_TESTING_FILE_IO_H

#include <string>

// Writes bytes to a file, replacing it; aborts the test run when it cannot.
void writeFile(const std::string& path, const std::string& bytes);

// The file's bytes, or nothing when it cannot be read.
std::string readFile(const std::string& path);

#endif
