/*
 * Holds two polling waits used by an update run: one for the working directory's update lock, and
 * one for a process to end. Both loop in steps of about 50 ms and pump messages between steps, so
 * a window stays responsive. Both check the cancel flag after each pump, and both measure time
 * against a steady-clock deadline.
 */
#include "updater/update_waits.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "core/pump.h"
#include "updater/update_messages.h"
#include "workfolder/folder_locks.h"

namespace zorva {

Fd WaitForUpdateLock(int work, int waitMs, const std::atomic<bool>* cancel, UpdaterView* view,
                     UpdateResult* refusal) {
  // The deadline is fixed once, so it is not reset by retries. With waitMs 0, the first busy
  // attempt already refuses.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool shown = false;
  for (;;) {
    bool busy = false;
    std::string error;
    Fd lock = TakeUpdateLock(work, &busy, &error);
    if (lock.Ok()) return lock;
    // A failure other than busy is an error, not contention, so it fails at once without retrying.
    if (!busy) {
      *refusal =
          Outcome(UpdateOutcome::Failed, "无法使用更新锁文件 " + std::string(kUpdateLockFile) +
                                             "：" + error + "。没有修改任何文件。");
      return Fd();
    }
    if (std::chrono::steady_clock::now() >= until) {
      *refusal = Outcome(UpdateOutcome::Refused, std::string(kAnotherUpdateRunning) +
                                                     "这次没有修改任何文件，请等它结束后再试。");
      return Fd();
    }
    // The waiting step is shown only once, not on every retry.
    if (view && !shown) {
      view->ShowStep("正在等待另一个更新结束……");
      shown = true;
    }
    PumpMessages();
    // Cancel is read after pumping, so a click handled by that pump is seen in the same pass.
    if (cancel && cancel->load()) {
      *refusal = CancelledResult();
      return Fd();
    }
    ::usleep(50 * 1000);
  }
}

bool WaitForProcessEnd(pid_t pid, const std::atomic<bool>* cancel, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A pidfd names the process itself, so a number reused by a new process
  // after the client ended does not keep the wait going.
  const Fd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // ESRCH from pidfd_open means the process is already gone. Any other failure falls back to
  // polling with kill.
  if (!fd.Ok() && errno == ESRCH) return true;
  for (;;) {
    PumpMessages();
    if (cancel && cancel->load()) return false;
    if (fd.Ok()) {
      pollfd one{fd.Get(), POLLIN, 0};
      // A readable pidfd means the process has exited. A 50 ms poll timeout or an error just loops
      // again.
      if (::poll(&one, 1, 50) > 0) return true;
    } else {
      // No pidfd on this system: ask for the process by number.
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
      ::usleep(50 * 1000);
    }
    // The deadline is checked only after a step, so a negative timeoutMs never ends the wait this
    // way.
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace zorva
