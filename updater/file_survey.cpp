/*
 * Inspects the working directory through open folder handles, never following a symbolic link,
 * before a job changes anything. CheckDestinations first refuses reserved and saved-password names
 * with NotAProgramFile, then walks each destination's folders with CheckDestination and turns a
 * failed check into a user message. SurveyFiles compares each file's type, size, executable flag
 * and SHA-256 with the job to mark it Matches or Differs. InstalledVersionFiles reads the version
 * of top-level item version files by path. Every function here only reads.
 */
#include "updater/file_survey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/pump.h"
#include "core/sha256.h"
#include "core/xml.h"
#include "updater/job_destination.h"
#include "updater/shown_text.h"
#include "updater/update_messages.h"
#include "workfolder/folder_handles.h"

namespace zorva {

namespace {

// Where the open working directory is, for a message that sends the user
// there; empty when the system does not say.
std::string WorkingDirectoryName(int work) {
  char name[4096];
  // readlink does not add a terminator; a result that fills the whole buffer may be cut short, so
  // it gives an empty name instead.
  const ssize_t n = ::readlink(FolderPath(work).c_str(), name, sizeof name);
  return n > 0 && static_cast<size_t>(n) < sizeof name ? std::string(name, static_cast<size_t>(n))
                                                       : std::string();
}

// The last part of a destination: a folder stands where the file goes.
void CheckLastPart(int work, const std::string& local, bool exists, const struct stat& st,
                   DestinationCheck& check) {
  // Only a folder in the file's place is an error; hasOld is set for any existing entry, the
  // folder included.
  if (exists && S_ISDIR(st.st_mode)) {
    // What is in it is not the job's to know, so it stays; the user
    // decides what becomes of it.
    const std::string dir = WorkingDirectoryName(work);
    check.error = "更新任务中的目标路径是一个文件夹：" + Shown(local);
    check.advice = "请先把文件夹 " + Shown(dir.empty() ? local : dir + "/" + local) +
                   " 删除或改名，再重新更新。";
  }
  check.hasOld = exists;
}

FileState StateOf(int work, const JobFile& file) {
  const std::string local = file.local.str();
  const Fd parent = OpenDestinationFolder(work, local);
  // A missing parent folder means the file is missing; any other failure to open it marks the file
  // as differing, so it is written again.
  if (!parent.Ok()) return errno == ENOENT ? FileState::Missing : FileState::Differs;
  struct stat st;
  if (::fstatat(parent.Get(), FileNamePart(local).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? FileState::Missing : FileState::Differs;
  }
  // The stat did not follow links, so a link in the file's place is not regular and differs.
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

}  // namespace

DestinationCheck CheckDestination(int work, const std::string& local) {
  DestinationCheck check;
  // A duplicate, so that replacing or resetting at never closes the caller's work handle.
  Fd at(::dup(work));
  size_t start = 0;
  for (;;) {
    const size_t slash = local.find('/', start);
    // For "a/b/c.txt" the parts are "a", "b" and then the last part "c.txt", taken with npos as
    // its length.
    const std::string part =
        local.substr(start, slash == std::string::npos ? slash : slash - start);
    struct stat st;
    const bool exists = at.Ok() && ::fstatat(at.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (slash == std::string::npos) {
      CheckLastPart(work, local, exists, st, check);
      return check;
    }
    // Once a folder is missing, at is reset, so every deeper part also counts as missing: a
    // missing "a" records both "a" and "a/b".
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

// Error sentence, then the note that nothing was changed, then any advice.
std::string RefusalOf(const DestinationCheck& check) {
  return check.error + "。没有修改任何文件。" + check.advice;
}

std::optional<std::string> CheckDestinations(const UpdateJob& job, int work, const Text& workDir) {
  const std::vector<std::string> passwordFiles = SavedPasswordFiles(workDir);
  for (const JobFile& file : job.files) {
    // The name check comes before the path check for each file, and the first refusal in job order
    // is returned.
    if (std::optional<std::string> why = NotAProgramFile(file.local.view(), passwordFiles)) {
      return *why + "没有修改任何文件。";
    }
    const DestinationCheck check = CheckDestination(work, file.local.str());
    if (!check.error.empty()) return RefusalOf(check);
  }
  return {};
}

std::optional<std::vector<FileState>> SurveyFiles(const UpdateJob& job, int work,
                                                  const std::atomic<bool>& cancel) {
  std::vector<FileState> states;
  for (const JobFile& file : job.files) {
    states.push_back(StateOf(work, file));
    // Pumping and the cancel check happen only after files that did not match; a cancel returns an
    // empty optional.
    if (states.back() == FileState::Matches) continue;
    PumpMessages();
    if (cancel.load()) return {};
  }
  return states;
}

std::vector<InstalledVersionFile> InstalledVersionFiles(const UpdateJob& job, const Text& workDir) {
  std::vector<InstalledVersionFile> found;
  for (const JobFile& file : job.files) {
    const std::string_view local = file.local.view();
    // Skips the job's own version file, the program's version file, anything in a subfolder and
    // any name not ending in ".xml".
    if (file.local == job.versionFile || local == kProgramVersionFile ||
        local.find('/') != std::string_view::npos || !local.ends_with(".xml")) {
      continue;
    }
    const Text path = workDir + "/" + file.local;
    struct stat st;
    // lstat does not follow a link, so a link or a missing file is skipped, and so is a file whose
    // version is empty.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    Text version = ReadXmlValue(path, "version", "", "", "");
    if (!version.IsEmpty()) found.push_back({std::string(local), std::move(version)});
  }
  return found;
}

}  // namespace zorva
