// SPDX-License-Identifier: MIT
// Whether a started program waits for an flock, as the kernel lists it in
// /proc/locks: tests that need a run to be waiting see it wait, rather than
// give it time.
#ifndef QUARN_TESTING_LOCK_WAIT_H
#define QUARN_TESTING_LOCK_WAIT_H

#include <string>

// True when process `pid` is blocked on an flock of the file at `path`.
bool waitsForLock(int pid, const std::string& path);

// Polls until process `pid` is blocked on an flock of the file at `path`,
// for at most `seconds`; false if it never was.
bool awaitLockWait(int pid, const std::string& path, int seconds = 60);

// True when process `pid` sleeps in a read of a pipe or FIFO that holds
// nothing (its /proc/PID/wchan).
bool waitsToReadPipe(int pid);

#endif
