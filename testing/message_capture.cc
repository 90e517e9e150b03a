// SPDX-License-Identifier: MIT
#include "testing/message_capture.h"

#include <stdlib.h>

// Aborts rather than leave stream_ null, so the other members never check it.
MessageCapture::MessageCapture() : stream_(open_memstream(&buffer_, &size_)) {
  if (stream_ == nullptr) {
    perror("test fixture: message stream");
    abort();
  }
}

MessageCapture::~MessageCapture() {
  fclose(stream_);
  free(buffer_);
}

// fflush brings buffer_ and size_ up to all that was written; without it, output still buffered in
// the stream would be missed.
std::string MessageCapture::text() {
  fflush(stream_);
  return std::string(buffer_, size_);
}
