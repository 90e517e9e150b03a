// SPDX-License-Identifier: MIT
// A stream to hand code that reports on a FILE*, and what it wrote there:
// for tests and fuzz targets alike.
#ifndef QUARN_TESTING_MESSAGE_CAPTURE_H
#define QUARN_TESTING_MESSAGE_CAPTURE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  FILE* stream() const { return stream_; }
  // All that was written to the stream so far.
  std::string text();

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

#endif
