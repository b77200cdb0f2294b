#include "updater/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "core/pump.h"
#include "updater/file_survey.h"
#include "updater/shown_text.h"
#include "updater/update_messages.h"
#include "workfolder/hand_off.h"
#include "workfolder/journal.h"

namespace zorva {

namespace {

// The journal of putting which in place, the version file last; a refusal
// when a destination's path has changed into one that may not be written.
std::optional<std::string> JournalFor(const UpdateJob& job, const std::vector<size_t>& which,
                                      int work, Journal& journal) {
  std::vector<size_t> order;
  for (size_t i : which) {
    if (!(job.files[i].local == job.versionFile)) order.push_back(i);
  }
  for (size_t i : which) {
    if (job.files[i].local == job.versionFile) order.push_back(i);
  }
  std::set<std::string> folders;
  for (size_t i : order) {
    const std::string local = job.files[i].local.str();
    DestinationCheck check = CheckDestination(work, local);
    if (!check.error.empty()) return RefusalOf(check);
    for (std::string& folder : check.missingFolders) {
      if (folders.insert(folder).second) journal.createdFolders.push_back(std::move(folder));
    }
    journal.entries.push_back({static_cast<int>(i + 1), check.hasOld, local});
  }
  return {};
}

// Puts one staged file in place; why not, when it could not be.
std::string PlaceOne(int work, int old, int fresh, const JournalEntry& entry) {
  const std::string number = std::to_string(entry.number);
  const std::string name = FileNamePart(entry.local);
  // Opened level by level now, not when the job was checked: a folder
  // swapped for a link meanwhile is refused here.
  const Fd parent = OpenDestinationFolder(work, entry.local);
  if (!parent.Ok()) {
    return "无法打开 " + Shown(entry.local) + " 所在的文件夹（" + ErrnoText() +
           "），它可能在下载时被换成了符号链接";
  }
  if (entry.hadOld && ::linkat(parent.Get(), name.c_str(), old, number.c_str(), 0) != 0) {
    return "无法保留原有的文件 " + Shown(entry.local) + "：" + ErrnoText();
  }
  if (::renameat(fresh, number.c_str(), parent.Get(), name.c_str()) != 0) {
    return "无法放入文件 " + Shown(entry.local) + "：" + ErrnoText();
  }
  return {};
}

// Makes the journal's folders and puts its files in place, in its order;
// why it stopped (empty for a cancel or for the end).
std::string PlaceAll(int work, int stagingDir, const Journal& journal, UpdaterView& view,
                     const std::atomic<bool>& cancel) {
  for (const std::string& folder : journal.createdFolders) {
    Fd parent = OpenDestinationFolder(work, folder);
    if (!parent.Ok() || ::mkdirat(parent.Get(), FileNamePart(folder).c_str(), 0755) != 0) {
      return "无法创建文件夹 " + Shown(folder) + "：" + ErrnoText();
    }
  }
  const Fd old = OpenFolder(stagingDir, "old");
  const Fd fresh = OpenFolder(stagingDir, "new");
  const size_t total = journal.entries.size();
  for (size_t step = 0; step < total; ++step) {
    const JournalEntry& entry = journal.entries[step];
    view.ShowStep("正在安装 " + FileNamePart(entry.local) + "（" + std::to_string(step + 1) + "/" +
                  std::to_string(total) + "）");
    PumpMessages();
    if (cancel.load()) return {};
    std::string error = PlaceOne(work, old.Get(), fresh.Get(), entry);
    if (!error.empty()) return error;
  }
  return {};
}

// Puts back what this run changed after error (or a cancel, when error is
// empty).
UpdateResult RollBackRun(int work, Staging& staging, const Journal& journal,
                         const std::string& error) {
  std::vector<std::string> leftChanged;
  if (!RollBack(work, staging.Dir(), journal, &leftChanged)) {
    // The journal and the old files stay; the next start tries again.
    staging.Keep();
    return Outcome(UpdateOutcome::Failed, error + "。\n部分原有文件未能恢复（" +
                                              NameList(leftChanged) + "），它们保存在 " +
                                              staging.Name() + "，下次启动更新程序时会再次恢复。");
  }
  RemoveJournal(staging.Dir());
  if (error.empty()) return CancelledResult();
  return Outcome(UpdateOutcome::Failed, error + "。\n原有文件已全部恢复，没有修改任何文件。");
}

}  // namespace

Staging::Staging(int dl) : m_dl(dl) {
  for (int attempt = 0; attempt < 100 && !m_dir.Ok(); ++attempt) {
    uint8_t random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return;
    const std::string name = kStagingPrefix + ToHex(random, sizeof random);
    if (::mkdirat(dl, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return;
    }
    m_dir = OpenFolder(dl, name);
    m_name = name;
  }
  if (m_dir.Ok() && ::flock(m_dir.Get(), LOCK_EX | LOCK_NB) != 0) m_dir = Fd();
}

Staging::~Staging() {
  if (m_dir.Ok() && !m_keep) RemoveTree(m_dl, m_name);
}

std::string Staging::Name() const { return std::string(kJobFolder) + "/" + m_name; }

UpdateResult InstallStaged(const UpdateJob& job, const std::vector<size_t>& which, int work,
                           Staging& staging, UpdaterView& view, const std::atomic<bool>& cancel) {
  Journal journal;
  if (std::optional<std::string> refusal = JournalFor(job, which, work, journal)) {
    return Outcome(UpdateOutcome::Refused, *refusal);
  }
  const int stagingDir = staging.Dir();
  // The staged files' bytes reach the disk before any of them replaces an
  // old file, so a power loss cannot leave an empty file in place.
  ::syncfs(stagingDir);
  if (::mkdirat(stagingDir, "old", 0700) != 0 || !WriteJournal(stagingDir, journal)) {
    return Outcome(UpdateOutcome::Failed, "无法在 " + staging.Name() + " 中写入更新记录：" +
                                              ErrnoText() + "。没有修改任何文件。");
  }
  std::string error = PlaceAll(work, stagingDir, journal, view, cancel);
  if (error.empty() && !cancel.load()) {
    view.ShowStep("正在完成更新……");
    ::syncfs(work);
    if (RemoveJournal(stagingDir)) {
      UpdateResult applied{UpdateOutcome::Applied, {}, job.restart, true};
      applied.changed = static_cast<int>(journal.entries.size());
      return applied;
    }
    error = "无法结束更新记录：" + ErrnoText();
  }
  return RollBackRun(work, staging, journal, error);
}

}  // namespace zorva
