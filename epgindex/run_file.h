// SPDX-License-Identifier: MIT
// A file that one run has in hand and must not leave behind half done: a
// temporary that becomes an index by taking its name, an old index
// rewritten where it stands, or the lock file. Each says what undoing it
// asks for, done after a failure and, through the one signal handler, on
// SIGTERM, SIGINT or SIGHUP. Nothing here reports; results are errno values.
//
//   a temporary     made: UNDO_REMOVE    renamed over its index: UNDO_NOTHING
//   an old index    opened: UNDO_NOTHING  rewriting: UNDO_EMPTY  closed whole: UNDO_NOTHING
//   the lock file   held: UNDO_REMOVE_IF_OURS                     released: UNDO_NOTHING
//
// A file is on the list that the signal handler walks while it has
// something to undo; the handler is installed when the first one joins.
#ifndef QUARN_EPGINDEX_RUN_FILE_H
#define QUARN_EPGINDEX_RUN_FILE_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "epgindex/index_file.h"
#include "epgindex/index_names.h"

enum Undo : sig_atomic_t {
  UNDO_NOTHING,
  UNDO_REMOVE,          // a temporary of this run's
  UNDO_EMPTY,           // a partial index must not pass for a whole one
  UNDO_REMOVE_IF_OURS,  // the lock file, unless another run's has taken the name
};

struct RunFile {
  volatile sig_atomic_t undo;  // an Undo
  int dirFd;                   // the directory the name is relative to
  int fd;                      // -1 when closed
  char name[INDEX_NAME_MAX];
  RunFile* volatile next;  // on the signal handler's list
};

void initRunFile(RunFile* file);

// Creates a temporary for an index exclusively (no link followed, no file
// taken over) under a fresh name, with these permission bits.
int createTemp(RunFile* file, int dirFd, const char* stem, IndexFile index, mode_t mode);

// Opens an old index for rewriting where it stands: only a regular file with
// no other name, never through a link (EPERM otherwise).
int openOldIndex(RunFile* file, int dirFd, const char* name);

// From here a failure empties the old index. Callers hold the signals when
// more than one must change at once.
void rewriteInPlace(RunFile* file);

// The lock file `fd`, at `name`, is held by this run.
void holdLockFile(RunFile* file, int dirFd, const char* name, int fd);

// Writes all the bytes, through short writes and interruptions.
int writeRunFile(RunFile* file, const char* bytes, size_t length);

// Puts what was written on storage; rewritten in place, the file first ends
// where this run stopped writing.
int syncRunFile(RunFile* file);

// Closes the file. A temporary is still removed by undoing until it is
// renamed over its index; an old index rewritten in place is then whole.
int closeRunFile(RunFile* file);

// Swaps the temporary's name with `name`, so that a second swap can undo it
// (ENOSYS or EINVAL where the file system cannot). Still a temporary.
int swapNames(RunFile* file, const char* name);

// Renames the temporary over `name`; then there is nothing to undo.
int renameOver(RunFile* file, const char* name);

// Undoes what the file asks for, closes it, and forgets it.
void discardRunFile(RunFile* file);

// Removes the temporaries that a killed run on the same stem left behind:
// regular files of this user whose names have the temporaries' form.
void removeStaleTemps(int dirFd, const char* stem);

// Gives the file at `name` a second name of the temporaries' form, written to
// `out` ("" when none). Returns 0 or an errno value (ENOENT: nothing at name).
int linkToTempName(int dirFd, const char* stem, IndexFile index, const char* name, char* out);

// A file this run may take as its own: a regular file of the running user.
bool isOwnFile(const struct stat& info);

bool sameFile(const struct stat& a, const struct stat& b);

// Holds back the cleanup signals while names and what to undo change together.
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
