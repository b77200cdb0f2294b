#include "updater/update_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

#include "core/cp936.h"
#include "core/pending_file.h"
#include "core/pump.h"
#include "core/sha256.h"
#include "core/version_number.h"
#include "core/xml.h"
#include "net/server_selection.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "updater/job_destination.h"
#include "updater/job_keys.h"
#include "updater/shown_text.h"
#include "updater/update_files.h"

namespace zorva {

namespace {

namespace fs = std::filesystem;

UpdateResult Outcome(UpdateOutcome outcome, std::string message) {
  return {outcome, std::move(message)};
}

UpdateResult CancelledResult() {
  return Outcome(UpdateOutcome::Cancelled, "更新已取消，没有修改任何文件。");
}

std::string ErrnoText() { return Shown(std::strerror(errno)); }

// The job file's bytes, read from its descriptor, never more than
// kMaxJobBytes: a larger file is refused unread (tooLarge gets its size).
std::optional<std::string> ReadJobFile(int dir, const char* name, uint64_t* tooLarge) {
  *tooLarge = 0;
  const Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.Ok() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return ReadAllFrom(fd.Get(), kMaxJobBytes, tooLarge);
}

// The one regular file a download left under dir.
std::optional<fs::path> DownloadedFile(const fs::path& dir) {
  std::error_code ec;
  std::optional<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_symlink(ec)) return {};
    if (it->is_regular_file(ec)) {
      if (found) return {};
      found = it->path();
    }
  }
  if (ec) return {};
  return found;
}

void SetExecutable(const fs::path& path, bool executable, std::error_code& ec) {
  const fs::perms now = fs::status(path, ec).permissions();
  if (ec) return;
  fs::perms exec = fs::perms::none;
  if ((now & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
  if ((now & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
  if ((now & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
  if (executable) {
    fs::permissions(path, exec, fs::perm_options::add, ec);
  } else {
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove, ec);
  }
}

// This run's staging folder under "dl/", locked for as long as the run
// lasts (so that another updater's recovery leaves it alone) and removed
// when the run ends, unless told to keep it.
class Staging {
 public:
  explicit Staging(int dl) : m_dl(dl) {
    for (int attempt = 0; attempt < 100 && !m_dir.Ok(); ++attempt) {
      uint8_t random[6];
      if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return;
      const std::string name = "update-" + ToHex(random, sizeof random);
      if (::mkdirat(dl, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return;
      }
      m_dir = OpenFolder(dl, name);
      m_name = name;
    }
    if (m_dir.Ok() && ::flock(m_dir.Get(), LOCK_EX | LOCK_NB) != 0) m_dir = Fd();
  }
  ~Staging() {
    if (m_dir.Ok() && !m_keep) RemoveTree(m_dl, m_name);
  }
  bool Ok() const { return m_dir.Ok(); }
  int Dir() const { return m_dir.Get(); }
  std::string Name() const { return "dl/" + m_name; }
  void Keep() { m_keep = true; }

 private:
  int m_dl;
  Fd m_dir;
  std::string m_name;
  bool m_keep = false;
};

// How a destination's folder path looks before anything is changed: the
// folders still missing, or why it cannot be written and what the user can
// do about it.
struct DestinationCheck {
  std::vector<std::string> missingFolders;
  bool hasOld = false;
  std::string error;
  std::string advice;  // whole sentences, or nothing
};

// The refusal a failed check gives, in whole sentences.
std::string RefusalOf(const DestinationCheck& check) {
  return check.error + "。没有修改任何文件。" + check.advice;
}

// Where the open working directory is, for a message that sends the user
// there; empty when the system does not say.
std::string WorkingDirectoryName(int work) {
  char name[4096];
  const ssize_t n = ::readlink(FolderPath(work).c_str(), name, sizeof name);
  return n > 0 && static_cast<size_t>(n) < sizeof name ? std::string(name, static_cast<size_t>(n))
                                                       : std::string();
}

DestinationCheck CheckDestination(int work, const std::string& local) {
  DestinationCheck check;
  Fd at(::dup(work));
  size_t start = 0;
  for (;;) {
    const size_t slash = local.find('/', start);
    const std::string part =
        local.substr(start, slash == std::string::npos ? slash : slash - start);
    struct stat st;
    const bool exists = at.Ok() && ::fstatat(at.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (slash == std::string::npos) {
      if (exists && S_ISDIR(st.st_mode)) {
        // What is in it is not the job's to know, so it stays; the user
        // decides what becomes of it.
        const std::string dir = WorkingDirectoryName(work);
        check.error = "更新任务中的目标路径是一个文件夹：" + Shown(local);
        check.advice = "请先把文件夹 " + Shown(dir.empty() ? local : dir + "/" + local) +
                       " 删除或改名，再重新更新。";
      }
      check.hasOld = exists;
      return check;
    }
    if (!exists) {
      check.missingFolders.push_back(local.substr(0, slash));
      at = Fd();
    } else if (S_ISLNK(st.st_mode)) {
      check.error = "更新任务中的目标路径经过符号链接，可能指向工作目录以外：" + Shown(local);
      return check;
    } else if (!S_ISDIR(st.st_mode)) {
      check.error = "更新任务中的目标路径需要一个文件夹，那里却是一个文件：" + Shown(local);
      return check;
    } else {
      at = OpenFolder(at.Get(), part);
      if (!at.Ok()) {
        check.error = "无法打开目标路径的文件夹：" + Shown(local) + "：" + ErrnoText();
        return check;
      }
    }
    start = slash + 1;
  }
}

// Refuses destinations that are the users' saved passwords (the reader of
// the job knows every other name that is not the program's), that the file
// system would send outside the working directory (through a symbolic link)
// or that are folders, before any traffic; the last two are asked again,
// from folder handles, when each file is put in place.
std::optional<std::string> CheckDestinations(const UpdateJob& job, int work, const Text& workDir) {
  const std::vector<std::string> passwordFiles = SavedPasswordFiles(workDir);
  for (const JobFile& file : job.files) {
    if (std::optional<std::string> why = NotAProgramFile(file.local.view(), passwordFiles)) {
      return *why + "没有修改任何文件。";
    }
    const DestinationCheck check = CheckDestination(work, file.local.str());
    if (!check.error.empty()) return RefusalOf(check);
  }
  return {};
}

// Puts the staged files of the job's files numbered in which ("new/<n>" in
// the staging folder, n counting from 1) in place, the version file last.
// Each old file first gets a second link in "old/", so the destination
// never goes missing; the journal written before the first change lets a
// later start roll back a run that was killed. On a failure or cancel this
// run rolls back itself.
UpdateResult InstallStaged(const UpdateJob& job, const std::vector<size_t>& which, int work,
                           Staging& staging, UpdateView& view, const std::atomic<bool>& cancel) {
  std::vector<size_t> order;
  for (size_t i : which) {
    if (!(job.files[i].local == job.versionFile)) order.push_back(i);
  }
  for (size_t i : which) {
    if (job.files[i].local == job.versionFile) order.push_back(i);
  }
  Journal journal;
  std::set<std::string> folders;
  for (size_t i : order) {
    const std::string local = job.files[i].local.str();
    DestinationCheck check = CheckDestination(work, local);
    if (!check.error.empty()) return Outcome(UpdateOutcome::Refused, RefusalOf(check));
    for (std::string& folder : check.missingFolders) {
      if (folders.insert(folder).second) journal.createdFolders.push_back(std::move(folder));
    }
    journal.entries.push_back({static_cast<int>(i + 1), check.hasOld, local});
  }
  const int stagingDir = staging.Dir();
  // The staged files' bytes reach the disk before any of them replaces an
  // old file, so a power loss cannot leave an empty file in place.
  ::syncfs(stagingDir);
  if (::mkdirat(stagingDir, "old", 0700) != 0 || !WriteJournal(stagingDir, journal)) {
    return Outcome(UpdateOutcome::Failed, "无法在 " + staging.Name() + " 中写入更新记录：" +
                                              ErrnoText() + "。没有修改任何文件。");
  }
  const Fd old = OpenFolder(stagingDir, "old");
  const Fd fresh = OpenFolder(stagingDir, "new");
  std::string error;
  for (const std::string& folder : journal.createdFolders) {
    Fd parent = OpenDestinationFolder(work, folder);
    if (!parent.Ok() || ::mkdirat(parent.Get(), FileNamePart(folder).c_str(), 0755) != 0) {
      error = "无法创建文件夹 " + Shown(folder) + "：" + ErrnoText();
      break;
    }
  }
  const int total = static_cast<int>(journal.entries.size());
  for (int step = 0; step < total && error.empty(); ++step) {
    const JournalEntry& entry = journal.entries[static_cast<size_t>(step)];
    view.ShowStep("正在安装 " + FileNamePart(entry.local) + "（" + std::to_string(step + 1) + "/" +
                  std::to_string(total) + "）");
    PumpMessages();
    if (cancel.load()) break;
    const std::string number = std::to_string(entry.number);
    const std::string name = FileNamePart(entry.local);
    // Opened level by level now, not when the job was checked: a folder
    // swapped for a link meanwhile is refused here.
    const Fd parent = OpenDestinationFolder(work, entry.local);
    if (!parent.Ok()) {
      error = "无法打开 " + Shown(entry.local) + " 所在的文件夹（" + ErrnoText() +
              "），它可能在下载时被换成了符号链接";
    } else if (entry.hadOld &&
               ::linkat(parent.Get(), name.c_str(), old.Get(), number.c_str(), 0) != 0) {
      error = "无法保留原有的文件 " + Shown(entry.local) + "：" + ErrnoText();
    } else if (::renameat(fresh.Get(), number.c_str(), parent.Get(), name.c_str()) != 0) {
      error = "无法放入文件 " + Shown(entry.local) + "：" + ErrnoText();
    }
  }
  if (error.empty() && !cancel.load()) {
    view.ShowStep("正在完成更新……");
    ::syncfs(work);
    if (RemoveJournal(stagingDir)) {
      UpdateResult applied{UpdateOutcome::Applied, {}, job.restart, true};
      applied.changed = total;
      return applied;
    }
    error = "无法结束更新记录：" + ErrnoText();
  }
  std::vector<std::string> leftChanged;
  if (!RollBack(work, stagingDir, journal, &leftChanged)) {
    // The journal and the old files stay; the next start tries again.
    staging.Keep();
    std::string names;
    for (size_t i = 0; i < leftChanged.size() && i < 5; ++i) {
      names += (i ? "、" : "") + ShownShort(leftChanged[i], 120);
    }
    if (leftChanged.size() > 5) names += " 等 " + std::to_string(leftChanged.size()) + " 个文件";
    return Outcome(UpdateOutcome::Failed, error + "。\n部分原有文件未能恢复（" + names +
                                              "），它们保存在 " + staging.Name() +
                                              "，下次启动更新程序时会再次恢复。");
  }
  RemoveJournal(stagingDir);
  if (error.empty()) return CancelledResult();
  return Outcome(UpdateOutcome::Failed, error + "。\n原有文件已全部恢复，没有修改任何文件。");
}

// Why a download failed, in the user's words.
std::string TransferFailure(const JobFile& file, int result, const DownloadFailure& why) {
  std::string reason;
  if (why.longerThanAllowed) {
    reason = "它比更新任务写明的 " + std::to_string(file.size) + " 字节更长";
  } else if (why.httpStatus != 0) {
    reason = "服务器答复 HTTP " + std::to_string(why.httpStatus);
  } else if (!why.networkError.empty()) {
    reason = "网络错误：" + Shown(why.networkError);
  } else {
    reason = "错误代码 " + std::to_string(result);
  }
  return "下载 " + Shown(file.url.view()) + " 失败（" + reason +
         "），没有修改任何文件。请稍后再试。";
}

Text LastPart(const Text& path) {
  const size_t slash = path.view().rfind('/');
  return slash == std::string_view::npos ? path : path.Mid(static_cast<int>(slash) + 1);
}

enum class FileState { Missing, Differs, Matches };

// Whether a job's file is already in place as the job describes it: a
// regular file (not a link) of its size, SHA-256 and executable flag, read
// from folder handles as it would be written.
FileState StateOf(int work, const JobFile& file) {
  const std::string local = file.local.str();
  const Fd parent = OpenDestinationFolder(work, local);
  if (!parent.Ok()) return errno == ENOENT ? FileState::Missing : FileState::Differs;
  struct stat st;
  if (::fstatat(parent.Get(), FileNamePart(local).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? FileState::Missing : FileState::Differs;
  }
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != file.size ||
      ((st.st_mode & S_IXUSR) != 0) != file.executable) {
    return FileState::Differs;
  }
  const Fd fd(
      ::openat(parent.Get(), FileNamePart(local).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Ok()) return FileState::Differs;
  const std::optional<std::string> hash = Sha256HexOfFd(fd.Get());
  return hash && *hash == file.sha256 ? FileState::Matches : FileState::Differs;
}

// A version number as a message shows it.
std::string ShownVersion(const Text& version) {
  return version.IsEmpty() ? std::string("0") : ShownShort(version.view(), 40);
}

// The rule for version files: a job writes no other job's version file.
// The program's "zorva.xml" is written only by the program's own job (whose
// version file it is); a file in the working directory that holds an
// item's version (a top-level ".xml" file with a <version> element) only by
// the job whose version file it is. Otherwise an old job whose own version
// file is absent, replayed, could take the program or another item back.
std::optional<std::string> WritesAnotherVersionFile(const UpdateJob& job, const Text& workDir) {
  for (const JobFile& file : job.files) {
    if (file.local == job.versionFile) continue;
    const std::string_view local = file.local.view();
    if (local == kProgramVersionFile) {
      return "更新任务（版本文件 " + Shown(job.versionFile.view()) +
             "）要改写程序的版本文件 zorva.xml，而 zorva.xml 只能由程序自己的更新任务改写。";
    }
    if (local.find('/') != std::string_view::npos || !local.ends_with(".xml")) continue;
    const Text path = workDir + "/" + file.local;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const Text installed = ReadXmlValue(path, "version", "", "", "");
    if (installed.IsEmpty()) continue;
    return "更新任务（版本文件 " + Shown(job.versionFile.view()) + "）要改写另一个项目的版本文件 " +
           Shown(local) + "（版本 " + ShownVersion(installed) +
           "），而它只能由那个项目自己的更新任务改写。";
  }
  return {};
}

// Names in a message: at most five, then how many in all.
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size() && i < 5; ++i) {
    list += (i ? "、" : "") + ShownShort(names[i], 120);
  }
  if (names.size() > 5) list += " 等 " + std::to_string(names.size()) + " 个文件";
  return list;
}

// The program an item's job brings: the job's file named as the client
// names an item's program from its version file (the same name with a
// three-letter extension in place of ".xml"), executable ones first.
std::string ItemProgram(const UpdateJob& job) {
  const std::string_view versionFile = job.versionFile.view();
  if (!versionFile.ends_with(".xml")) return {};
  const std::string_view base = versionFile.substr(0, versionFile.size() - 4);
  std::string found;
  for (const JobFile& file : job.files) {
    const std::string_view local = file.local.view();
    if (local.size() != base.size() + 4 || !local.starts_with(base) || local[base.size()] != '.' ||
        local == versionFile) {
      continue;
    }
    if (file.executable) return std::string(local);
    if (found.empty()) found = local;
  }
  return found;
}

// The title the catalogue gives an item's program ("数字连连看"), asked of
// the server the files came from; empty when it cannot be had within a few
// seconds.
std::string CatalogueTitle(const Text& base, const std::string& program) {
  if (base.IsEmpty() || program.empty()) return {};
  SetTransferLimits(5000, kDownloadCeiling);
  const Text catalogue = FetchText(requests::Catalogue(base));
  SetTransferLimits(kFetchTextDeadlineMs, kDownloadCeiling);
  // The lesson element that names the program: <lesson ... title="..."
  // ... file_name="shuzi.exe"/>. (The client's lookup would take the
  // title of the lesson list around it.)
  const std::string_view text = catalogue.view();
  const size_t at = text.find("file_name=\"" + program + "\"");
  const size_t open = at == std::string_view::npos ? at : text.rfind('<', at);
  if (open == std::string_view::npos || !text.substr(open).starts_with("<lesson ")) return {};
  const std::string_view tag = text.substr(open, text.find('>', at) - open);
  const size_t start = tag.find(" title=\"");
  if (start == std::string_view::npos) return {};
  const std::string_view rest = tag.substr(start + 8);
  const Text title(std::string(rest.substr(0, rest.find('"'))));
  return title.IsEmpty() ? std::string() : ShownShort(ToUtf8(title), 120);
}

// What the user reads once a job is applied.
std::string AppliedMessage(const UpdateJob& job, bool repair,
                           const std::vector<std::string>& missing,
                           const std::vector<std::string>& differing, bool wasInstalled,
                           const std::string& title) {
  const bool program = job.versionFile == kProgramVersionFile;
  const std::string version = ShownVersion(job.version);
  std::string who = program ? std::string("Zorva") : title;
  if (who.empty()) who = ShownShort(ItemProgram(job), 120);
  if (who.empty()) who = Shown(job.versionFile.view());
  const std::string next =
      program ? (job.restart ? "正在重新启动 Zorva……" : "") : "请再按“播放”运行。";
  if (!repair) {
    if (!program && !wasInstalled) return who + " 已安装，" + next;
    return who + " 已更新到版本 " + version + "。" + next;
  }
  if (missing.empty() && differing.empty()) {
    return who + " 的版本 " + version + "（" + Shown(job.versionFile.view()) +
           "）完好，没有修改任何文件。" + (program ? "" : next);
  }
  std::string what;
  if (!missing.empty()) what += "放回了缺少的文件 " + NameList(missing);
  if (!differing.empty()) {
    what += (what.empty() ? "" : "；") + std::string("换回了与更新任务不符的文件 ") +
            NameList(differing);
  }
  return who + " 已修复（版本 " + version + "，" + Shown(job.versionFile.view()) + "）：" + what +
         "。" + next;
}

// Waits for the working directory's update lock, pumping messages, up to
// waitMs; an empty descriptor and the message when it cannot be had.
Fd WaitForUpdateLock(int work, int waitMs, const std::atomic<bool>* cancel, UpdateView* view,
                     UpdateResult* refusal) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool shown = false;
  for (;;) {
    bool busy = false;
    std::string error;
    Fd lock = TakeUpdateLock(work, &busy, &error);
    if (lock.Ok()) return lock;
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
    if (view && !shown) {
      view->ShowStep("正在等待另一个更新结束……");
      shown = true;
    }
    PumpMessages();
    if (cancel && cancel->load()) {
      *refusal = CancelledResult();
      return Fd();
    }
    ::usleep(50 * 1000);
  }
}

UpdateResult ApplyLocked(const UpdateOptions& options, UpdateView& view,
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

  std::string problem;
  if (RecoverInterruptedRuns(work.Get(), &problem) > 0) {
    qWarning("an interrupted update was rolled back");
  }
  if (!problem.empty()) {
    return Outcome(UpdateOutcome::Failed, "上次中断的更新未能完全恢复，原有文件保存在 " + problem +
                                              "。请先处理它，再重新更新。");
  }

  view.ShowStep("正在检查更新任务……");
  const std::string jobName = Shown(workName) + "/" + kJobFile;
  struct stat st;
  if (::fstatat(work.Get(), "dl", &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlinkat(work.Get(), "dl", target, sizeof target - 1);
      return Outcome(UpdateOutcome::Refused,
                     "工作目录中的 dl 是一个符号链接（指向 " +
                         (n > 0 ? ShownShort(std::string_view(target, static_cast<size_t>(n)), 200)
                                : std::string("?")) +
                         "），不是文件夹：更新程序不经过符号链接读取更新任务。没有修改任何文件。");
    }
    return Outcome(UpdateOutcome::Refused,
                   "工作目录中的 dl 不是文件夹，更新程序无法从中读取更新任务。没有修改任何文件。");
  }
  const Fd dl = OpenFolder(work.Get(), "dl");
  if (!dl.Ok() || ::fstatat(dl.Get(), "download.xml", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Outcome(UpdateOutcome::Refused, "找不到更新任务 " + jobName + "，没有修改任何文件。");
  }
  if (!S_ISREG(st.st_mode)) {
    return Outcome(UpdateOutcome::Refused,
                   "更新任务 " + jobName +
                       (S_ISLNK(st.st_mode) ? " 是一个符号链接" : " 不是普通文件") +
                       "，更新程序不读取它。没有修改任何文件。");
  }
  Staging staging(dl.Get());
  if (!staging.Ok()) {
    return Outcome(UpdateOutcome::Failed, "无法在 " + Shown(workName) + "/dl 中创建临时文件夹。");
  }
  // A job is used once: it leaves "dl/download.xml" now, whatever comes of
  // it, and goes with the staging folder.
  if (::renameat(dl.Get(), "download.xml", staging.Dir(), "job.xml") != 0) {
    return Outcome(UpdateOutcome::Failed,
                   "无法取走更新任务 " + jobName + "：" + ErrnoText() + "。");
  }
  uint64_t tooLarge = 0;
  const std::optional<std::string> jobBytes = ReadJobFile(staging.Dir(), "job.xml", &tooLarge);
  if (tooLarge) {
    return Outcome(UpdateOutcome::Refused, JobTooLargeMessage(tooLarge) + "没有修改任何文件。");
  }
  if (!jobBytes) {
    return Outcome(UpdateOutcome::Refused, "无法读取更新任务，没有修改任何文件。");
  }
  // Whether the client ended for this job, as far as the job says, even
  // when it is refused below.
  const int hint = RestartHint(*jobBytes);
  auto refused = [&](UpdateOutcome outcome, std::string message) {
    UpdateResult result = Outcome(outcome, std::move(message));
    result.restart = hint == 1;
    result.restartKnown = hint != -1;
    return result;
  };
  if (!options.key) return refused(UpdateOutcome::Refused, NoKeyMessage() + "没有修改任何文件。");
  const long nameMax = ::fpathconf(work.Get(), _PC_NAME_MAX);
  JobReadResult read = ReadSignedJob(*jobBytes, *options.key,
                                     nameMax > 0 ? static_cast<size_t>(nameMax) : kDefaultNameMax);
  if (!read.job) return refused(UpdateOutcome::Refused, read.error + "没有修改任何文件。");
  const UpdateJob& job = *read.job;
  auto outcome = [&](UpdateOutcome kind, std::string message) {
    UpdateResult result = Outcome(kind, std::move(message));
    result.restart = job.restart;
    result.restartKnown = true;
    return result;
  };
  const Text installed = ReadXmlValue(options.workDir + "/" + job.versionFile,
                                      VersionTag(job.versionFile), "", "", "");
  if (IsNewerVersion(installed, job.version)) {
    return outcome(UpdateOutcome::Refused, "更新任务安装的版本 " + ShownVersion(job.version) +
                                               " 比已安装的版本 " + ShownVersion(installed) + "（" +
                                               Shown(job.versionFile.view()) +
                                               "）旧，没有修改任何文件。");
  }
  // The same version again puts back what is missing or differs: a repair.
  const bool repair = !IsNewerVersion(job.version, installed);
  if (std::optional<std::string> error = WritesAnotherVersionFile(job, options.workDir)) {
    return outcome(UpdateOutcome::Refused, *error + "没有修改任何文件。");
  }
  if (std::optional<std::string> error = CheckDestinations(job, work.Get(), options.workDir)) {
    return outcome(UpdateOutcome::Refused, *error);
  }
  // What is already in place as the job has it is neither fetched nor
  // replaced.
  std::vector<size_t> needed;
  std::vector<std::string> missing;
  std::vector<std::string> differing;
  for (size_t i = 0; i < job.files.size(); ++i) {
    switch (StateOf(work.Get(), job.files[i])) {
      case FileState::Matches:
        continue;
      case FileState::Missing:
        missing.push_back(job.files[i].local.str());
        break;
      case FileState::Differs:
        differing.push_back(job.files[i].local.str());
        break;
    }
    needed.push_back(i);
    PumpMessages();
    if (cancel.load()) return outcome(UpdateOutcome::Cancelled, CancelledResult().message);
  }

  Text base;
  if (!needed.empty()) {
    // A restarting job replaces the client's own files: the client ends
    // right after handing over, and nothing is touched before it has.
    if (job.restart && options.clientPid > 0) {
      view.ShowStep("正在等待 Zorva 退出……");
      if (!WaitForProcessEnd(options.clientPid, &cancel)) {
        return outcome(UpdateOutcome::Cancelled, CancelledResult().message);
      }
    }

    view.ShowStep("正在连接服务器……");
    base = SelectServer();
    if (cancel.load()) return outcome(UpdateOutcome::Cancelled, CancelledResult().message);
    if (base.IsEmpty()) {
      return outcome(UpdateOutcome::Failed, "无法连接服务器，没有修改任何文件。请稍后再试。");
    }

    // Downloads go through the staging folder's handle, so they land in it
    // whatever its path now leads to.
    const std::string stagingPath = FolderPath(staging.Dir());
    if (::mkdirat(staging.Dir(), "new", 0700) != 0) {
      return outcome(UpdateOutcome::Failed, "无法在 " + staging.Name() + " 中创建文件夹。");
    }
    const int total = static_cast<int>(needed.size());
    for (int n = 0; n < total; ++n) {
      const size_t i = needed[static_cast<size_t>(n)];
      const JobFile& file = job.files[i];
      const std::string shownLocal = Shown(file.local.view());
      view.ShowStep("正在下载 " + LastPart(file.local).str() + "（" + std::to_string(n + 1) + "/" +
                    std::to_string(total) + "）");
      const fs::path into = fs::path(stagingPath) / "files" / std::to_string(i + 1);
      // A body longer than the job says is cut off at once: it could not be
      // the file, and a server must not fill the disk.
      DownloadFailure why;
      const int result =
          DownloadFile(base, file.url, Text(into.string()), view.Progress(), view.Status(), &cancel,
                       std::max<uint64_t>(file.size, 1), &why);
      if (cancel.load()) return outcome(UpdateOutcome::Cancelled, CancelledResult().message);
      std::optional<fs::path> got =
          result == kDownloadFinished ? DownloadedFile(into) : std::nullopt;
      if (!got) return outcome(UpdateOutcome::Failed, TransferFailure(file, result, why));
      std::error_code ec;
      const uintmax_t size = fs::file_size(*got, ec);
      if (ec || size != file.size) {
        return outcome(UpdateOutcome::Refused, "下载的文件 " + shownLocal +
                                                   " 大小不符：更新任务写明 " +
                                                   std::to_string(file.size) + " 字节，收到 " +
                                                   (ec ? std::string("?") : std::to_string(size)) +
                                                   " 字节。没有修改任何文件。");
      }
      const std::optional<std::string> hash = Sha256OfFile(got->string());
      if (!hash || *hash != file.sha256) {
        return outcome(
            UpdateOutcome::Refused,
            "下载的文件 " + shownLocal + " 与更新任务的 SHA-256 不符。没有修改任何文件。");
      }
      SetExecutable(*got, file.executable, ec);
      if (ec) {
        return outcome(UpdateOutcome::Failed, "无法设置 " + shownLocal + " 的权限：" +
                                                  Shown(ec.message()) + "。没有修改任何文件。");
      }
      fs::rename(*got, fs::path(stagingPath) / "new" / std::to_string(i + 1), ec);
      if (ec) {
        return outcome(UpdateOutcome::Failed, "无法在临时文件夹中保存 " + shownLocal + "：" +
                                                  Shown(ec.message()) + "。没有修改任何文件。");
      }
    }
    UpdateResult installedResult = InstallStaged(job, needed, work.Get(), staging, view, cancel);
    if (installedResult.outcome != UpdateOutcome::Applied) {
      return outcome(installedResult.outcome, installedResult.message);
    }
  }
  UpdateResult applied = outcome(UpdateOutcome::Applied, {});
  applied.changed = static_cast<int>(needed.size());
  std::string title;
  if (!(job.versionFile == kProgramVersionFile)) {
    if (base.IsEmpty()) {
      base = SelectServer();
    }
    title = CatalogueTitle(base, ItemProgram(job));
  }
  applied.message = AppliedMessage(job, repair, missing, differing, !installed.IsEmpty(), title);
  return applied;
}

}  // namespace

bool WaitForProcessEnd(pid_t pid, const std::atomic<bool>* cancel, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A pidfd names the process itself, so a number reused by a new process
  // after the client ended does not keep the wait going.
  const Fd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd.Ok() && errno == ESRCH) return true;
  for (;;) {
    PumpMessages();
    if (cancel && cancel->load()) return false;
    if (fd.Ok()) {
      pollfd one{fd.Get(), POLLIN, 0};
      if (::poll(&one, 1, 50) > 0) return true;
    } else {
      // No pidfd on this system: ask for the process by number.
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
      ::usleep(50 * 1000);
    }
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= until) return false;
  }
}

std::optional<std::string> Sha256OfFile(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Ok()) return {};
  return Sha256HexOfFd(fd.Get());
}

UpdateResult ApplyUpdateJob(const UpdateOptions& options, UpdateView& view,
                            const std::atomic<bool>& cancel) {
  UpdateResult result = ApplyLocked(options, view, cancel);
  // Whatever went into it, no message acts on a terminal, a log or a
  // window instead of being read.
  result.message = ShownMessage(result.message);
  return result;
}

UpdateResult InstallPackageProgram(const Text& workDir, const std::string& packageDir,
                                   UpdateView& view, int lockWaitMs) {
  const std::string workName = workDir.str();
  const Fd work(::open(workName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!work.Ok()) {
    return Outcome(UpdateOutcome::Failed,
                   "无法打开工作目录 " + Shown(workName) + "：" + ErrnoText() + "。");
  }
  UpdateResult refusal;
  const Fd lock = WaitForUpdateLock(work.Get(), lockWaitMs, nullptr, nullptr, &refusal);
  if (!lock.Ok()) return refusal;
  std::string problem;
  if (RecoverInterruptedRuns(work.Get(), &problem) > 0) {
    qWarning("an interrupted update was rolled back");
  }
  if (!problem.empty()) {
    return Outcome(UpdateOutcome::Failed,
                   "an interrupted update could not be rolled back whole; see " + problem);
  }
  const Text packageVersion =
      ReadXmlValue(Text(packageDir + "/" + kProgramVersionFile), "zorva", "", "", "");
  const Text userVersion = ReadXmlValue(workDir + "/" + kProgramVersionFile, "zorva", "", "", "");
  struct stat st;
  const bool hasClient = ::fstatat(work.Get(), "zorva", &st, AT_SYMLINK_NOFOLLOW) == 0;
  // The client's own rule for versions. A per-user copy that an update made
  // newer than the package stays.
  if (hasClient && !IsNewerVersion(packageVersion, userVersion)) {
    return Outcome(UpdateOutcome::Refused,
                   "the working directory's program (" + Shown(userVersion.view()) +
                       ") is not older than the package's (" + Shown(packageVersion.view()) + ")");
  }
  // The running client's files stay as they are under it; it takes the
  // update lock this copy holds before its next start could run on them.
  if (ClientLockHeld(work.Get())) {
    return Outcome(UpdateOutcome::Refused,
                   std::string(kClientRunsHere) + ": the package's program (" +
                       Shown(packageVersion.view()) +
                       ") is copied at the next start, once that client has ended");
  }
  UpdateJob job;
  job.version = packageVersion;
  job.versionFile = kProgramVersionFile;
  std::error_code ec;
  std::vector<fs::path> sources;
  for (auto it = fs::recursive_directory_iterator(packageDir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const fs::path relative = it->path().lexically_relative(packageDir);
    job.files.push_back({Text(relative.generic_string()), Text(), 0, {}, false});
    sources.push_back(it->path());
  }
  if (ec || job.files.empty() ||
      std::none_of(job.files.begin(), job.files.end(),
                   [](const JobFile& f) { return f.local == kProgramVersionFile; })) {
    return Outcome(UpdateOutcome::Failed, "the package's program folder " + Shown(packageDir) +
                                              " cannot be read or has no " + kProgramVersionFile);
  }
  if (!OpenFolder(work.Get(), "dl").Ok()) ::mkdirat(work.Get(), "dl", 0755);
  const Fd dl = OpenFolder(work.Get(), "dl");
  if (!dl.Ok()) {
    return Outcome(UpdateOutcome::Failed, "无法创建 " + Shown(workName) + "/dl：" + ErrnoText());
  }
  Staging staging(dl.Get());
  if (!staging.Ok() || ::mkdirat(staging.Dir(), "new", 0700) != 0) {
    return Outcome(UpdateOutcome::Failed, "无法在 " + Shown(workName) + "/dl 中创建临时文件夹。");
  }
  const fs::path fresh = fs::path(FolderPath(staging.Dir())) / "new";
  for (size_t i = 0; i < sources.size(); ++i) {
    view.ShowStep("正在复制 " + job.files[i].local.str());
    const fs::path into = fresh / std::to_string(i + 1);
    fs::copy_file(sources[i], into, ec);
    if (!ec) fs::permissions(into, fs::status(sources[i], ec).permissions(), ec);
    if (ec) {
      return Outcome(UpdateOutcome::Failed,
                     "无法复制 " + Shown(sources[i].string()) + "：" + Shown(ec.message()));
    }
  }
  std::vector<size_t> all(job.files.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  UpdateResult result =
      InstallStaged(job, all, work.Get(), staging, view, std::atomic<bool>(false));
  result.message = ShownMessage(result.message);
  return result;
}

}  // namespace zorva
