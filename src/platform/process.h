#pragma once
// The seam to the processes of this machine: this run's own id, and whether
// another run's id still names a living process.

namespace tarnvel::platform {

int OwnProcessId();

// Whether a process with this id runs on this machine (one of another user
// counts); false for an id of 0 or less.
bool ProcessAlive(int id);

// Seconds since this machine started; a file older than that was made
// before it last went down (a power failure, say), by no process alive now.
long long SecondsSinceBoot();

// Waits about a millisecond: for another process's write that is due at once.
void PauseBriefly();

}  // namespace tarnvel::platform
