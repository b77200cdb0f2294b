#pragma once

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>

#include "core/status_window.h"
#include "core/text.h"
#include "updater/update_job.h"

namespace zorva {

// What the updater shows while it works: a window, or lines on a terminal.
class UpdateView {
 public:
  virtual ~UpdateView() = default;
  // What is happening now, one line (UTF-8): the file being fetched, the
  // wait for the client, putting files in place.
  virtual void ShowStep(const std::string& text) = 0;
  // The current file's download, driven as the transfer drives it
  // (optional).
  virtual ProgressBar* Progress() { return nullptr; }
  virtual StatusWindow* Status() { return nullptr; }
};

enum class UpdateOutcome {
  Applied,    // every file is in place (changed says how many had to be put there)
  Refused,    // the job or a file was not acceptable, or another update was
              // running; nothing was changed
  Failed,     // a download or putting the files in place failed; nothing was changed
  Cancelled,  // the user cancelled; nothing was changed
};

struct UpdateResult {
  UpdateOutcome outcome = UpdateOutcome::Failed;
  // For the user (UTF-8, whole sentences, with every value from the job, the
  // file system or the network escaped; see ShownMessage): why the job was
  // not applied, or, when it was, what now stands ("数字连连看 已安装，请再按
  // “播放”运行。", what a repair put back).
  std::string message;
  // Whether the job asks for the client to be started again, read from the
  // job even when it was refused or failed (from its unchecked text when it
  // is not a valid signed job); restartKnown is false when the job could
  // not be read at all (none there, another update running, too large).
  bool restart = false;
  bool restartKnown = false;
  int changed = 0;  // files put in place; 0 for a repair that found every file whole
};

struct UpdateOptions {
  Text workDir;                  // the working directory, without trailing slash
  std::optional<PublicKey> key;  // the key the job must be signed with; none refuses every job
  pid_t clientPid = 0;           // the client that handed over, waited for before a restarting job
  // How long to wait for the working directory's update lock while another
  // updater holds it, before refusing with "另一个更新正在进行".
  int lockWaitMs = 3000;
};

// The job's location in the working directory.
inline constexpr char kJobFile[] = "dl/download.xml";

// Applies the signed job in workDir + "/dl/download.xml". The whole run
// holds the working directory's update lock (TakeUpdateLock); while another
// updater holds it, the run waits up to lockWaitMs and then refuses without
// touching anything, the job included. First it rolls back what an
// interrupted earlier run left (see RecoverInterruptedRuns).
// The job is used once: it moves into this run's staging folder under "dl/"
// before it is read, whatever the outcome; a job file larger than
// kMaxJobBytes is refused unread (and goes with the staging folder). The
// run checks the job (destination names as long as the working directory's
// file system allows), and refuses one whose version is older than the
// installed one, or that would write another job's version file: the
// program's zorva.xml, or a file in the working directory that holds an
// item's version (a top-level .xml file with a <version>), unless that file
// is the job's own version file. Files that already match the job (size,
// SHA-256 and executable flag) are neither fetched nor replaced; so a job
// of the installed version repairs: it puts back only what is missing or
// differs. It waits for the client when the job restarts it and there is
// something to replace, selects a server, downloads the files into the
// staging folder, verifies each size and SHA-256, and only then puts them
// in place, the job's version file last, from folder handles (never
// through a symbolic link) and under a journal. Any failure or cancel rolls
// back; a run that did not apply leaves the working directory as it was,
// but for the job it used up.
UpdateResult ApplyUpdateJob(const UpdateOptions& options, UpdateView& view,
                            const std::atomic<bool>& cancel);

// Waits until the process pid has ended, pumping messages; false when it
// has not ended within timeoutMs (negative: no limit) or cancel (when
// given) became true first.
bool WaitForProcessEnd(pid_t pid, const std::atomic<bool>* cancel, int timeoutMs = -1);

// The program's version file, in the working directory and in a package.
inline constexpr char kProgramVersionFile[] = "zorva.xml";

// Puts an installed package's program (every file under packageDir: the
// client, the updater, the player's files, the help page, and its version
// file "zorva.xml", put in place last) into the working directory, crash-safely
// as a job's files, when the working directory has no client yet or the
// package's version is newer than the working directory's (compared as the
// client compares versions). Like a job, it holds the working directory's
// update lock from the recovery of interrupted runs, which it does first, to
// the end of the copy; while another updater holds it, it waits up to
// lockWaitMs and then refuses. A client running in the working directory
// (its lock held) keeps the folder as it is: the copy waits for a start
// with no client running. Applied when copied; Refused, with the reason,
// when the working directory's program is current, a client runs there
// (kClientRunsHere) or another update is running; Failed when the copy
// failed (rolled back). Files the package does not hold (the user's own)
// are never touched.
UpdateResult InstallPackageProgram(const Text& workDir, const std::string& packageDir,
                                   UpdateView& view, int lockWaitMs = 3000);

// How the package's copy begins its refusal while a client runs.
inline constexpr char kClientRunsHere[] = "a client runs in the working directory";

// What the losing updater of two says.
inline constexpr char kAnotherUpdateRunning[] =
    "另一个更新正在进行：另一个 zupdate.exe 正在更新这个文件夹。";

// The SHA-256 of a file's bytes as 64 lower-case hex digits; nothing when it
// cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace zorva
