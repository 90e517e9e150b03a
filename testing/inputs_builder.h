// SPDX-License-Identifier: MIT
// Builds inputs.txt files for tests: definition lines with any text in any
// column, comments and raw bytes, "\n" or "\r\n" line ends. The one place that
// writes the format, and the one that describes a definition read back.
#ifndef QUARN_TESTING_INPUTS_BUILDER_H
#define QUARN_TESTING_INPUTS_BUILDER_H

#include <stddef.h>
#include <stdio.h>

#include <string>

#include "inputs/input_line.h"

// The ten columns of a definition line, numbered 1 to 10 as in the format;
// by default "X e l f 0 lbl 5 epg .dat src".
class InputColumns {
 public:
  InputColumns& set(size_t column, const std::string& text);
  // The columns joined by `blank`, without a line end.
  std::string text(const std::string& blank = " ") const;

 private:
  std::string columns_[10] = {"X", "e", "l", "f", "0", "lbl", "5", "epg", ".dat", "src"};
};

class InputsBuilder {
 public:
  // The line end of the lines added after this call; "\n" at first.
  InputsBuilder& lineEnd(const std::string& end);
  InputsBuilder& line(const std::string& text);
  // Each "\n"-ended line of a text, its end replaced by this builder's: a
  // CRLF copy of a file, say.
  InputsBuilder& lines(const std::string& text);
  InputsBuilder& definition(const InputColumns& columns);
  // Bytes as given, no line end added: a last line without "\n", say.
  InputsBuilder& raw(const std::string& bytes);

  const std::string& bytes() const { return bytes_; }
  void write(const std::string& path) const;
  // A temporary file holding the bytes, positioned at its start; fclose it.
  FILE* open() const;

 private:
  std::string lineEnd_ = "\n";
  std::string bytes_;
};

// A definition as "name|code1|code2|code3|offset|label|number|prefix|suffix|source",
// the fields as stored, to compare what was read with what was expected.
std::string describe(const InputDefinition& d);

#endif
