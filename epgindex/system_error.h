// SPDX-License-Identifier: MIT
// errno values as the publication and the reader hand them on.
#ifndef QUARN_EPGINDEX_SYSTEM_ERROR_H
#define QUARN_EPGINDEX_SYSTEM_ERROR_H

#include <errno.h>

// errno after a failed call, never 0: a message must name a cause.
inline int lastError() { return errno != 0 ? errno : EIO; }

// The directory takes no new file: read-only, or not ours to write.
inline bool directoryRefuses(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

#endif
