#include "updater/update_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include <string>
#include <vector>

#include "core/pending_file.h"
#include "core/xml.h"
#include "net/server_selection.h"
#include "updater/catalogue_title.h"
#include "updater/file_survey.h"
#include "updater/job_download.h"
#include "updater/job_keys.h"
#include "updater/shown_text.h"
#include "updater/staging.h"
#include "updater/update_messages.h"
#include "updater/update_plan.h"
#include "updater/update_waits.h"
#include "workfolder/folder_handles.h"
#include "workfolder/journal.h"

namespace zorva {

namespace {

// The job file's bytes, read from its descriptor, never more than
// kMaxJobBytes: a larger file is refused unread (tooLarge gets its size).
std::optional<std::string> ReadJobFile(int dir, const char* name, uint64_t* tooLarge) {
  *tooLarge = 0;
  const Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.Ok() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return ReadAllFrom(fd.Get(), kMaxJobBytes, tooLarge);
}

// The result, with whether the job restarts the client (restartKnown false
// for a job that could not be read at all).
UpdateResult ForJob(UpdateResult result, bool restart, bool restartKnown) {
  result.restart = restart;
  result.restartKnown = restartKnown;
  return result;
}

// Rolls back what an interrupted run left; why not, when it could not.
std::optional<UpdateResult> RecoverFirst(int work) {
  std::string problem;
  if (RecoverInterruptedRuns(work, &problem) > 0) {
    qWarning("an interrupted update was rolled back");
  }
  if (problem.empty()) return {};
  return Outcome(UpdateOutcome::Failed, "上次中断的更新未能完全恢复，原有文件保存在 " + problem +
                                            "。请先处理它，再重新更新。");
}

// The job folder "dl", holding the job as a regular file; why the job
// cannot be reached otherwise.
std::optional<UpdateResult> OpenJobFolder(int work, const std::string& jobName, Fd* dl) {
  struct stat st;
  if (::fstatat(work, kJobFolder, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlinkat(work, kJobFolder, target, sizeof target - 1);
      return Outcome(UpdateOutcome::Refused,
                     "工作目录中的 dl 是一个符号链接（指向 " +
                         (n > 0 ? ShownShort(std::string_view(target, static_cast<size_t>(n)), 200)
                                : std::string("?")) +
                         "），不是文件夹：更新程序不经过符号链接读取更新任务。没有修改任何文件。");
    }
    return Outcome(UpdateOutcome::Refused,
                   "工作目录中的 dl 不是文件夹，更新程序无法从中读取更新任务。没有修改任何文件。");
  }
  *dl = OpenFolder(work, kJobFolder);
  if (!dl->Ok() || ::fstatat(dl->Get(), kJobFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Outcome(UpdateOutcome::Refused, "找不到更新任务 " + jobName + "，没有修改任何文件。");
  }
  if (!S_ISREG(st.st_mode)) {
    return Outcome(UpdateOutcome::Refused,
                   "更新任务 " + jobName +
                       (S_ISLNK(st.st_mode) ? " 是一个符号链接" : " 不是普通文件") +
                       "，更新程序不读取它。没有修改任何文件。");
  }
  return {};
}

// The job taken from "dl/" into the staging folder and read, or why not.
struct TakenJob {
  std::optional<UpdateJob> job;
  UpdateResult refusal;
};

TakenJob TakeJob(const UpdateOptions& options, int work, int dl, const Staging& staging,
                 const std::string& jobName) {
  // A job is used once: it leaves "dl/download.xml" now, whatever comes of
  // it, and goes with the staging folder.
  if (::renameat(dl, kJobFileName, staging.Dir(), "job.xml") != 0) {
    return {
        {},
        Outcome(UpdateOutcome::Failed, "无法取走更新任务 " + jobName + "：" + ErrnoText() + "。")};
  }
  uint64_t tooLarge = 0;
  const std::optional<std::string> bytes = ReadJobFile(staging.Dir(), "job.xml", &tooLarge);
  if (tooLarge) {
    return {{},
            Outcome(UpdateOutcome::Refused, JobTooLargeMessage(tooLarge) + "没有修改任何文件。")};
  }
  if (!bytes) return {{}, Outcome(UpdateOutcome::Refused, "无法读取更新任务，没有修改任何文件。")};
  // Whether the client ended for this job, as far as the job says, even
  // when it is refused below.
  const int hint = RestartHint(*bytes);
  auto refused = [&](const std::string& message) {
    return TakenJob{{},
                    ForJob(Outcome(UpdateOutcome::Refused, message + "没有修改任何文件。"),
                           hint == 1, hint != -1)};
  };
  if (!options.key) return refused(NoKeyMessage());
  const long nameMax = ::fpathconf(work, _PC_NAME_MAX);
  JobReadResult read = ReadSignedJob(*bytes, *options.key,
                                     nameMax > 0 ? static_cast<size_t>(nameMax) : kDefaultNameMax);
  if (!read.job) return refused(read.error);
  return {std::move(read.job), {}};
}

// Waits for a restarting job's client, selects a server (into base),
// downloads the needed files and puts them in place.
UpdateResult FetchAndInstall(const UpdateJob& job, const std::vector<size_t>& needed,
                             const UpdateOptions& options, int work, Staging& staging,
                             UpdaterView& view, const std::atomic<bool>& cancel, Text* base) {
  // A restarting job replaces the client's own files: the client ends
  // right after handing over, and nothing is touched before it has.
  if (job.restart && options.clientPid > 0) {
    view.ShowStep("正在等待 Zorva 退出……");
    if (!WaitForProcessEnd(options.clientPid, &cancel)) return CancelledResult();
  }
  view.ShowStep("正在连接服务器……");
  *base = SelectServer();
  if (cancel.load()) return CancelledResult();
  if (base->IsEmpty()) {
    return Outcome(UpdateOutcome::Failed, "无法连接服务器，没有修改任何文件。请稍后再试。");
  }
  if (std::optional<UpdateResult> failure =
          DownloadStaged(job, needed, *base, staging, view, cancel)) {
    return *failure;
  }
  return InstallStaged(job, needed, work, staging, view, cancel);
}

// Applies an accepted, signed job.
UpdateResult ApplyJob(const UpdateJob& job, const UpdateOptions& options, int work,
                      Staging& staging, UpdaterView& view, const std::atomic<bool>& cancel) {
  auto outcome = [&](UpdateResult result) { return ForJob(std::move(result), job.restart, true); };
  const Text installed = ReadXmlValue(options.workDir + "/" + job.versionFile,
                                      VersionTag(job.versionFile), "", "", "");
  if (std::optional<std::string> why =
          JobRefusal(job, installed, InstalledVersionFiles(job, options.workDir))) {
    return outcome(Outcome(UpdateOutcome::Refused, *why));
  }
  if (std::optional<std::string> error = CheckDestinations(job, work, options.workDir)) {
    return outcome(Outcome(UpdateOutcome::Refused, *error));
  }
  const std::optional<std::vector<FileState>> states = SurveyFiles(job, work, cancel);
  if (!states) return outcome(CancelledResult());
  const UpdatePlan plan = PlanFiles(job, installed, *states);
  Text base;
  if (!plan.needed.empty()) {
    UpdateResult placed =
        FetchAndInstall(job, plan.needed, options, work, staging, view, cancel, &base);
    if (placed.outcome != UpdateOutcome::Applied) {
      return outcome(Outcome(placed.outcome, placed.message));
    }
  }
  UpdateResult applied = outcome(Outcome(UpdateOutcome::Applied, {}));
  applied.changed = static_cast<int>(plan.needed.size());
  std::string title;
  if (!(job.versionFile == kProgramVersionFile)) {
    if (base.IsEmpty()) base = SelectServer();
    title = CatalogueTitle(base, ItemProgram(job));
  }
  applied.message =
      AppliedMessage(job, plan.repair, plan.missing, plan.differing, !installed.IsEmpty(), title);
  return applied;
}

UpdateResult ApplyLocked(const UpdateOptions& options, UpdaterView& view,
                         const std::atomic<bool>& cancel) {
  const std::string workName = options.workDir.str();
  const Fd work(::open(workName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!work.Ok()) {
    return Outcome(UpdateOutcome::Failed,
                   "无法打开工作目录 " + Shown(workName) + "：" + ErrnoText() + "。");
  }
  // Held from here to the end of the run: recovering, taking the job and
  // installing are one updater's alone.
  UpdateResult refusal;
  const Fd lock = WaitForUpdateLock(work.Get(), options.lockWaitMs, &cancel, &view, &refusal);
  if (!lock.Ok()) return refusal;
  if (std::optional<UpdateResult> failure = RecoverFirst(work.Get())) return *failure;

  view.ShowStep("正在检查更新任务……");
  const std::string jobName = Shown(workName) + "/" + kJobFile;
  Fd dl;
  if (std::optional<UpdateResult> why = OpenJobFolder(work.Get(), jobName, &dl)) return *why;
  Staging staging(dl.Get());
  if (!staging.Ok()) {
    return Outcome(UpdateOutcome::Failed, "无法在 " + Shown(workName) + "/dl 中创建临时文件夹。");
  }
  TakenJob taken = TakeJob(options, work.Get(), dl.Get(), staging, jobName);
  if (!taken.job) return taken.refusal;
  return ApplyJob(*taken.job, options, work.Get(), staging, view, cancel);
}

}  // namespace

UpdateResult ApplyUpdateJob(const UpdateOptions& options, UpdaterView& view,
                            const std::atomic<bool>& cancel) {
  UpdateResult result = ApplyLocked(options, view, cancel);
  // Whatever went into it, no message acts on a terminal, a log or a
  // window instead of being read.
  result.message = ShownMessage(result.message);
  return result;
}

}  // namespace zorva
