// SPDX-License-Identifier: MIT
#include "testing/inputs_builder.h"

#include <stdlib.h>

#include "testing/file_io.h"

// Columns are numbered 1 to 10 and stored at index column-1. Column 0 or 11 aborts instead of
// writing outside the array.
InputColumns& InputColumns::set(size_t column, const std::string& text) {
  if (column < 1 || column > 10) abort();  // a mistake in the test itself
  columns_[column - 1] = text;
  return *this;
}

// Puts `blank` between the ten columns, nine times in all, so all-empty columns give nine copies
// of `blank`.
std::string InputColumns::text(const std::string& blank) const {
  std::string result = columns_[0];
  for (size_t i = 1; i < 10; ++i) result += blank + columns_[i];
  return result;
}

// Only lines added afterwards get the new ending; bytes already appended keep theirs.
InputsBuilder& InputsBuilder::lineEnd(const std::string& end) {
  lineEnd_ = end;
  return *this;
}

InputsBuilder& InputsBuilder::line(const std::string& text) { return raw(text + lineEnd_); }

// Only pieces ending in '\n' become lines, so a last piece without one is dropped: "a\nb" adds
// just "a" plus the line ending.
InputsBuilder& InputsBuilder::lines(const std::string& text) {
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    line(text.substr(start, end - start));
  }
  return *this;
}

InputsBuilder& InputsBuilder::definition(const InputColumns& columns) {
  return line(columns.text());
}

InputsBuilder& InputsBuilder::raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

void InputsBuilder::write(const std::string& path) const { writeFile(path, bytes_); }

// The temporary file is rewound so the caller reads from the first byte; closing it is up to the
// caller.
FILE* InputsBuilder::open() const {
  FILE* file = tmpfile();
  if (file == nullptr || fwrite(bytes_.data(), 1, bytes_.size(), file) != bytes_.size() ||
      fseek(file, 0, SEEK_SET) != 0) {
    perror("test fixture: temporary inputs file");
    abort();
  }
  return file;
}

// Joins the ten fields with "|", with timeOffset and number written in decimal.
std::string describe(const InputDefinition& d) {
  return std::string(d.name) + "|" + d.code1 + "|" + d.code2 + "|" + d.code3 + "|" +
         std::to_string(d.timeOffset) + "|" + d.label + "|" + std::to_string(d.number) + "|" +
         d.prefix + "|" + d.suffix + "|" + d.source;
}
