#pragma once

#include <functional>
#include <memory>
#include <string>

#include "workfolder/folder_locks.h"

class QSocketNotifier;

namespace zorva {

// The lock file that makes the client one per working directory
// (kClientLockFile; the kernel drops its lock with the process, however it
// ends) and the socket where a later start finds the running client
// (kClientSocketFile) are named beside the updater's lock
// (workfolder/folder_locks.h), which keeps away from both; UpdateUnderWay
// there says whether an updater holds the folder.

// One client per working directory. The first start holds the lock and
// listens; a later one asks it to show its windows and ends.
class SingleInstance {
 public:
  enum class Claim {
    First,           // this client holds the working directory
    AnotherClient,   // a client runs there already
    UpdateUnderWay,  // an updater holds the working directory
  };

  // The call that locks the client's lock file, flock's: a test stands in
  // for a file system that refuses every lock.
  using LockCall = int (*)(int fd, int operation);

  // dir is the working directory, which is also the current directory.
  // lock is the lock call (flock when none is given).
  explicit SingleInstance(std::string dir, LockCall lock = nullptr);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the working directory. A client the updater starts again after an
  // update (restarted) waits up to `patience` milliseconds for the client
  // it replaces to have ended. No client runs while the folder's update lock
  // is held, restarted or not: the updater lets go of it before it starts
  // the client again, so whoever holds it is another updater. A staging
  // folder still locked without the folder's lock (an updater from before
  // that lock) is waited for as long, and then taken for that updater's end.
  // A lock file the client cannot open or lock (a file system without locks)
  // guards nothing: the client runs, with a warning in the log; only a lock
  // held elsewhere means another client.
  Claim Take(bool restarted, int patience = 10000);

  // Asks the client that holds the working directory to bring its windows
  // to the front; false when none answered.
  bool AskOtherToShow() const;

  // After Take gave First, with the application's event loop: show runs for
  // each later start. False when the socket could not be made (the client
  // still runs, later starts just end without showing it).
  bool Listen(std::function<void()> show);

 private:
  bool TryLock();

  std::string m_dir;
  LockCall m_lockCall;
  int m_dirFd = -1;
  int m_lock = -1;
  std::unique_ptr<QSocketNotifier> m_server;
  int m_socket = -1;
};

// Brings the program's shown windows to the front as they were stacked:
// each owner below the windows it owns, these in the order they were made,
// minimised ones restored; the focus goes to the modal dialog (the login
// dialog), else to the window that had it last.
class FrontWindows {
 public:
  FrontWindows();  // needs the QApplication
  ~FrontWindows();
  FrontWindows(const FrontWindows&) = delete;
  FrontWindows& operator=(const FrontWindows&) = delete;

  void Bring();

 private:
  struct Tracker;
  std::unique_ptr<Tracker> m_tracker;
};

}  // namespace zorva
