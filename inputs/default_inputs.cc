// SPDX-License-Identifier: MIT
#include "inputs/default_inputs.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/rename_at.h"
#include "inputs/file_size.h"
#include "inputs/input_errors.h"
#include "inputs/input_list.h"

const char defaultInputsText[] =
    "# QUARN input definitions.\n"
    "# http://quarn.example.org/userguide.html#id\n"
    "#\n"
    "CSAT(FR) e l f  0 mhw-fr 8 epg .dat tsid:044ah-1:0:1:238d:44a:1:c00000:0:0:0:\n"
    "TPS(FR) e l f  0 otv-fr 8 epg .dat tsid:2e18h-1:0:1:5dd:2e18:b0:820000:0:0:0:\n"
    "EnigmaCache c u f 0 - 0 - - -\n"
    "SavedCache s u f 7200 ec-save 5 epg .dat -\n"
    "MHW(NL) e l f  0 mhw-nl 5 epg .dat tsid:0451h-1:0:1:fab:451:35:c00000:0:0:0:\n"
    "MHW(PL) e l f  0 mhw-pl 5 epg .dat tsid:2af8h-1:0:1:1162:2af8:13e:820000:0:0:0:\n"
    "Digital+(ES) e l f  0 mhw-es 5 epg .dat tsid:0422h-1:0:1:75d0:422:1:c00000:0:0:0:\n"
    "SkyItalia(IT) e l f  0 mhw-it 5 epg .dat tsid:0320h-1:0:1:3900:0320:fbff:820000:0:0:0:\n"
    "NordicTEAM e l r -7200 nordicteam 7 tv- .dat http://nordicteam.example.net/\n"
    "Ostrel(EU) e l r 0 ostrel-eu 3 tv- .dat http://quarn.example.org/data/e\n"
    "KULICHIKI e u r -18000 kul-rus 2 kul_ .dat http://kulichiki.example.net/tv/\n"
    "Orvane(NL) x u r 0 orvane-nl 4 tv- .xmltv http://orvane.example.net/xmltv/\n"
    "MyXMLTV x u f 0 myxmltv 4 tv .xmltv -\n";

namespace {

// Writes all bytes, going on after short writes.
bool writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// The whole text on storage, then closed.
bool writeText(int fd) {
  bool written = writeAll(fd, defaultInputsText, strlen(defaultInputsText)) && fdatasync(fd) == 0;
  return close(fd) == 0 && written;
}

void reportCreate(FILE* messages, const char* path) {
  reportError(errorText(ERR_INPUTS_CREATE), path, messages);
}

// A link to nothing is not written through, but the file is not there either.
bool danglingLink(const char* path) {
  struct stat link;
  return lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && !fileExists(path);
}

// Creating is exclusive, so a name taken meanwhile is left alone; only a
// dangling link there is worth a message.
void reportTaken(FILE* messages, const char* path) {
  if (danglingLink(path)) reportCreate(messages, path);
}

// What kernels and file systems without a call answer (EPERM: no hard links
// on FAT, or a filter that forbids the call).
bool unsupported(int error) {
  return error == ENOSYS || error == EINVAL || error == EPERM || error == EOPNOTSUPP;
}

enum Publication : uint8_t { RENAMED, LINKED, TAKEN, UNSUPPORTED, FAILED };

// Gives the temporary the final name unless something is there already.
Publication publish(const char* temporary, const char* path) {
  if (renameWithFlags(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return RENAMED;
  if (errno == EEXIST) return TAKEN;
  if (!unsupported(errno)) return FAILED;
  if (link(temporary, path) == 0) return LINKED;
  if (errno == EEXIST) return TAKEN;
  return unsupported(errno) ? UNSUPPORTED : FAILED;
}

// A new file beside `path`, "<path>.tmp.<pid>.<n>", never one that was there.
int createTemporary(const char* path, char* name, size_t size) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    int length = snprintf(name, size, "%s.tmp.%ld.%u", path, static_cast<long>(getpid()), attempt);
    if (length < 0 || static_cast<size_t>(length) >= size) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A new name lasts only once the directory holding it is on storage too. A
// directory that cannot be synced still holds the file: nothing to report.
void syncDirectory(const char* path) {
  char directory[PATH_MAX] = ".";
  if (const char* slash = strrchr(path, '/')) {
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof directory) return;
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Writing in place, for file systems that can neither link nor rename
// without replacing, and for names with no room for a suffix. A crash may
// leave this file cut short; a failure does not.
void writeInPlace(const char* path, FILE* messages) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      reportTaken(messages, path);
    } else {
      reportCreate(messages, path);
    }
    return;
  }
  if (!writeText(fd)) {
    // A cut file would be kept for good, since it exists from now on.
    unlink(path);
    reportCreate(messages, path);
    return;
  }
  syncDirectory(path);
}

}  // namespace

void writeDefaultInputs() { writeDefaultInputsAt(inputsPath(), stderr); }

void writeDefaultInputsAt(const char* path, FILE* messages) {
  if (path == nullptr || fileExists(path)) return;
  // Written whole and synced under a name of its own, then given the real
  // name, so that a crash never leaves a partial inputs.txt.
  char temporary[PATH_MAX];
  int fd = createTemporary(path, temporary, sizeof temporary);
  if (fd < 0) {
    if (errno == ENAMETOOLONG) {
      writeInPlace(path, messages);
    } else {
      reportCreate(messages, path);
    }
    return;
  }
  Publication result = writeText(fd) ? publish(temporary, path) : FAILED;
  if (result != RENAMED) unlink(temporary);
  switch (result) {
    case RENAMED:
    case LINKED:
      syncDirectory(path);
      break;
    case TAKEN:
      reportTaken(messages, path);
      break;
    case UNSUPPORTED:
      writeInPlace(path, messages);
      break;
    case FAILED:
      reportCreate(messages, path);
      break;
  }
}
