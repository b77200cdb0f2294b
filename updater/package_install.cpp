#include "updater/package_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "core/version_number.h"
#include "core/xml.h"
#include "updater/shown_text.h"
#include "updater/staging.h"
#include "updater/update_messages.h"
#include "updater/update_waits.h"
#include "workfolder/folder_locks.h"
#include "workfolder/hand_off.h"
#include "workfolder/journal.h"

namespace zorva {

namespace {

namespace fs = std::filesystem;

// Why the package's program is not copied now: the working directory's is
// not older, or a client runs there.
std::optional<UpdateResult> NotNow(int work, const Text& workDir, const Text& packageVersion) {
  const Text userVersion = ReadXmlValue(workDir + "/" + kProgramVersionFile, "zorva", "", "", "");
  struct stat st;
  const bool hasClient = ::fstatat(work, "zorva", &st, AT_SYMLINK_NOFOLLOW) == 0;
  // The client's own rule for versions. A per-user copy that an update made
  // newer than the package stays.
  if (hasClient && !IsNewerVersion(packageVersion, userVersion)) {
    return Outcome(UpdateOutcome::Refused,
                   "the working directory's program (" + Shown(userVersion.view()) +
                       ") is not older than the package's (" + Shown(packageVersion.view()) + ")");
  }
  // The running client's files stay as they are under it; it takes the
  // update lock this copy holds before its next start could run on them.
  if (ClientLockHeld(work)) {
    return Outcome(UpdateOutcome::Refused,
                   std::string(kClientRunsHere) + ": the package's program (" +
                       Shown(packageVersion.view()) +
                       ") is copied at the next start, once that client has ended");
  }
  return {};
}

// The package's files as a job's (numbered in the order of sources); false
// when the folder cannot be read or holds no version file.
bool PackageFiles(const std::string& packageDir, UpdateJob& job, std::vector<fs::path>& sources) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(packageDir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const fs::path relative = it->path().lexically_relative(packageDir);
    job.files.push_back({Text(relative.generic_string()), Text(), 0, {}, false});
    sources.push_back(it->path());
  }
  return !ec && !job.files.empty() &&
         std::any_of(job.files.begin(), job.files.end(),
                     [](const JobFile& f) { return f.local == kProgramVersionFile; });
}

// Copies the sources into the staging folder's "new/<n>", as the job's
// files are staged.
std::optional<UpdateResult> CopyStaged(const UpdateJob& job, const std::vector<fs::path>& sources,
                                       const Staging& staging, UpdaterView& view) {
  const fs::path fresh = fs::path(FolderPath(staging.Dir())) / "new";
  std::error_code ec;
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
  return {};
}

// With the folder's lock held: the copy itself.
UpdateResult InstallLocked(int work, const Text& workDir, const std::string& packageDir,
                           UpdaterView& view) {
  UpdateJob job;
  job.version = ReadXmlValue(Text(packageDir + "/" + kProgramVersionFile), "zorva", "", "", "");
  job.versionFile = kProgramVersionFile;
  if (std::optional<UpdateResult> refusal = NotNow(work, workDir, job.version)) return *refusal;
  std::vector<fs::path> sources;
  if (!PackageFiles(packageDir, job, sources)) {
    return Outcome(UpdateOutcome::Failed, "the package's program folder " + Shown(packageDir) +
                                              " cannot be read or has no " + kProgramVersionFile);
  }
  if (!OpenFolder(work, kJobFolder).Ok()) ::mkdirat(work, kJobFolder, 0755);
  const Fd dl = OpenFolder(work, kJobFolder);
  if (!dl.Ok()) {
    return Outcome(UpdateOutcome::Failed,
                   "无法创建 " + Shown(workDir.str()) + "/dl：" + ErrnoText());
  }
  Staging staging(dl.Get());
  if (!staging.Ok() || ::mkdirat(staging.Dir(), "new", 0700) != 0) {
    return Outcome(UpdateOutcome::Failed,
                   "无法在 " + Shown(workDir.str()) + "/dl 中创建临时文件夹。");
  }
  if (std::optional<UpdateResult> failure = CopyStaged(job, sources, staging, view)) {
    return *failure;
  }
  std::vector<size_t> all(job.files.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return InstallStaged(job, all, work, staging, view, std::atomic<bool>(false));
}

}  // namespace

UpdateResult InstallPackageProgram(const Text& workDir, const std::string& packageDir,
                                   UpdaterView& view, int lockWaitMs) {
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
  UpdateResult result = InstallLocked(work.Get(), workDir, packageDir, view);
  result.message = ShownMessage(result.message);
  return result;
}

}  // namespace zorva
