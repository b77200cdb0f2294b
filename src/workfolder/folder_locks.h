#pragma once

#include <string>

#include "workfolder/folder_handles.h"

namespace zorva {

// The working directory's update lock: one updater at a time, from the
// taking of the job to the end of recovery and installing, whether it
// applies a job, only recovers (zupdate.exe --recover), or brings in an
// installed package's program (the launcher's zupdate.exe --install-from).
// It is an open file description lock (fcntl F_OFD_SETLK, a write lock on
// the whole file) on the file zupdate.lock in the working directory, which
// the kernel drops when its holder ends, however it ends: a killed updater
// leaves no lock behind. The file itself stays; only the lock matters.
inline constexpr char kUpdateLockFile[] = "zupdate.lock";

// Takes the lock without waiting. The returned descriptor holds it until it
// is closed. When it cannot be taken, busy says whether another process
// holds it, and error (UTF-8) why otherwise (the file cannot be made, or is
// a symbolic link).
Fd TakeUpdateLock(int work, bool* busy, std::string* error);

// Whether another process now holds workDir's update lock (an update is
// under way there). Asks without taking the lock (F_OFD_GETLK), so asking
// never gets in an updater's way; for the client, which must not start a
// second copy of itself into a folder an update is changing.
bool UpdateLockHeld(const std::string& workDir);

// Whether an updater holds the working directory dir: the folder's lock, or
// (an updater from before that lock) the lock on the staging folder
// "dl/update-*" of a run under way. The folder's lock is only asked about;
// a staging folder's is tried for an instant, and only while nobody holds
// the folder's.
bool UpdateUnderWay(const std::string& dir);

// The client's own names in the working directory: the file it holds a
// lock on (flock, exclusive) for as long as it runs, one client per folder,
// and the socket a later start finds it through. The updater's lock keeps
// away from both.
inline constexpr char kClientLockFile[] = "zorva.lock";
inline constexpr char kClientSocketFile[] = "zorva.socket";

// Whether a client now runs in the working directory work: another process
// holds the client's lock. Asked by taking a shared lock for an instant; a
// client starting in that instant takes it for another client and ends, as
// it would for the update lock the asker holds.
bool ClientLockHeld(int work);

}  // namespace zorva
