// SPDX-License-Identifier: MIT
// A file that one run has in hand and must not leave behind half done: a
// temporary that becomes an index by taking its name, an old index
// rewritten where it stands, or the lock file. Each is undone after a
// failure and, through the one signal handler, on SIGTERM, SIGINT or
// SIGHUP. Nothing here reports; results are errno values.
//
// The states, in the order a file goes through them, and what undoing does:
//
//   TEMP_UNUSED     nothing open, nothing to undo
//
//   a temporary:
//   TEMP_WRITING    made exclusively by this run, open     removes it
//   TEMP_CLOSED     synced and closed, not yet named       removes it
//   -> TEMP_UNUSED  once it took the index's name (commit), or removed (discard)
//
//   an old index rewritten in place:
//   TEMP_OPENED     opened where it stands, unchanged      nothing
//   TEMP_REWRITING  being rewritten                        empties it
//   -> TEMP_UNUSED  once closed whole, or emptied (discard)
//
//   the lock file:
//   TEMP_LOCK       held by this run                       removes it, if the
//                                                          name still leads to it
//   -> TEMP_UNUSED  once removed (discard)
//
// A file is on the list that the signal handler walks while it has
// something to undo; the handler is installed when the first one joins.
#ifndef QUARN_EPGINDEX_INDEX_TEMP_H
#define QUARN_EPGINDEX_INDEX_TEMP_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "epgindex/index_file.h"
#include "epgindex/index_names.h"

enum TempState : sig_atomic_t {
  TEMP_UNUSED,
  TEMP_WRITING,
  TEMP_CLOSED,
  TEMP_OPENED,
  TEMP_REWRITING,
  TEMP_LOCK,
};

struct IndexTemp {
  volatile sig_atomic_t state;  // a TempState
  int dirFd;                    // the directory the name is relative to
  int fd;                       // -1 when closed
  char name[INDEX_NAME_MAX];
  IndexTemp* volatile next;     // on the signal handler's list
};

void initTemp(IndexTemp* temp);

// Creates a temporary for an index exclusively (no link followed, no file
// taken over) under a fresh name, with these permission bits.
int createTemp(IndexTemp* temp, int dirFd, const char* stem, IndexFile file, mode_t mode);

// Opens an old index for rewriting where it stands: only a regular file with
// no other name, never through a link (EPERM otherwise).
int openTempInPlace(IndexTemp* temp, int dirFd, const char* name);

// From here a failure empties the file opened in place. Callers hold the
// signals when more than one must change at once.
void rewriteInPlace(IndexTemp* temp);

// The lock file `fd`, at `name`, is held by this run.
void holdLockFile(IndexTemp* temp, int dirFd, const char* name, int fd);

// Writes all the bytes, through short writes and interruptions.
int writeTemp(IndexTemp* temp, const char* bytes, size_t length);

// Puts what was written on storage; rewritten in place, the file first ends
// where this run stopped writing.
int syncTemp(IndexTemp* temp);

// Closes the file. A temporary is still undone until it is named; a file
// rewritten in place is then whole.
int closeTemp(IndexTemp* temp);

// Swaps the temporary's name with `name`, so that a second swap can undo it
// (ENOSYS or EINVAL where the file system cannot). Still a temporary.
int exchangeTemp(IndexTemp* temp, const char* name);

// Renames the temporary over `name`; then there is nothing to undo.
int commitTemp(IndexTemp* temp, const char* name);

// Undoes whatever the state asks, closes the file, and forgets it.
void discardTemp(IndexTemp* temp);

// Removes the temporaries that a killed run on the same stem left behind:
// regular files of this user whose names have the temporaries' form.
void removeStaleTemps(int dirFd, const char* stem);

// Gives the file at `name` a second name of the temporaries' form, written to
// `out` ("" when none). Returns 0 or an errno value (ENOENT: nothing at name).
int linkToTempName(int dirFd, const char* stem, IndexFile file, const char* name, char* out);

// A file this run may take as its own: a regular file of the running user.
bool isOwnFile(const struct stat& info);

bool sameFile(const struct stat& a, const struct stat& b);

// Holds back the cleanup signals while names and states change together.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

#endif
