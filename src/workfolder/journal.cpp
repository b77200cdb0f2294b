#include "workfolder/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "core/pending_file.h"
#include "workfolder/folder_locks.h"
#include "workfolder/hand_off.h"

namespace zorva {

namespace {

constexpr char kJournal[] = "journal";
constexpr char kJournalPart[] = "journal.part";
constexpr char kJournalHeader[] = "zupdate journal 1";

std::optional<std::string> ReadAll(int at, const char* name) {
  Fd fd(::openat(at, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Ok()) return {};
  return ReadAllFrom(fd.Get());
}

bool Exists(int at, const std::string& name) {
  struct stat st;
  return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The folder holding local, or the working directory itself for a name
// without a folder; for rolling back, where a missing folder means nothing
// of this run is inside it.
Fd ParentFolder(int work, const std::string& local) {
  const size_t slash = local.rfind('/');
  if (slash == std::string::npos) return Fd(::dup(work));
  return OpenDestinationFolder(work, local);
}

}  // namespace

bool WriteJournal(int staging, const Journal& journal) {
  std::string text = std::string(kJournalHeader) + "\n";
  for (const std::string& folder : journal.createdFolders) text += "d " + folder + "\n";
  for (const JournalEntry& entry : journal.entries) {
    text += "f " + std::to_string(entry.number) + " " + (entry.hadOld ? "1" : "0") + " " +
            entry.local + "\n";
  }
  text += "end\n";
  Fd fd(
      ::openat(staging, kJournalPart, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Ok() || !WriteAllTo(fd.Get(), text) || ::fsync(fd.Get()) != 0) return false;
  // Whole or absent: a journal cut short by a kill would roll back too little.
  if (::renameat(staging, kJournalPart, staging, kJournal) != 0) return false;
  return ::fsync(staging) == 0;
}

std::optional<Journal> ReadJournal(int staging) {
  const std::optional<std::string> text = ReadAll(staging, kJournal);
  if (!text) return {};
  std::istringstream in(*text);
  std::string line;
  if (!std::getline(in, line) || line != kJournalHeader) return {};
  Journal journal;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    if (line.starts_with("d ")) {
      journal.createdFolders.push_back(line.substr(2));
    } else if (line.starts_with("f ")) {
      std::istringstream fields(line.substr(2));
      JournalEntry entry;
      int hadOld = 0;
      fields >> entry.number >> hadOld;
      fields.get();
      std::getline(fields, entry.local);
      if (!fields && !fields.eof()) return {};
      entry.hadOld = hadOld == 1;
      journal.entries.push_back(std::move(entry));
    } else {
      return {};
    }
  }
  if (!ended) return {};
  return journal;
}

bool RemoveJournal(int staging) {
  if (::unlinkat(staging, kJournal, 0) != 0 && errno != ENOENT) return false;
  return ::fsync(staging) == 0;
}

bool RollBack(int work, int staging, const Journal& journal,
              std::vector<std::string>* leftChanged) {
  bool whole = true;
  auto left = [&](const std::string& local) {
    whole = false;
    if (leftChanged) leftChanged->push_back(local);
  };
  Fd old = OpenFolder(staging, "old");
  Fd fresh = OpenFolder(staging, "new");
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    const std::string backup = std::to_string(it->number);
    const std::string name = FileNamePart(it->local);
    Fd parent = ParentFolder(work, it->local);
    if (!parent.Ok()) {
      // No folder, so nothing of this run is there; only an old file that
      // has a backup would be lost.
      if (it->hadOld && old.Ok() && Exists(old.Get(), backup)) left(it->local);
      continue;
    }
    if (it->hadOld) {
      // The backup is a second link to the old file, made before the new one
      // replaced it; without one, the destination was never touched.
      if (old.Ok() && Exists(old.Get(), backup) &&
          ::renameat(old.Get(), backup.c_str(), parent.Get(), name.c_str()) != 0) {
        left(it->local);
      }
    } else if (fresh.Ok() && Exists(fresh.Get(), backup)) {
      // Still staged: this run never put it in place, so whatever is there
      // is not its own.
    } else if (::unlinkat(parent.Get(), name.c_str(), 0) != 0 && errno != ENOENT &&
               errno != ENAMETOOLONG) {
      // (Not there, or a name the file system cannot hold: never made.)
      left(it->local);
    }
    ::fsync(parent.Get());
  }
  for (auto it = journal.createdFolders.rbegin(); it != journal.createdFolders.rend(); ++it) {
    Fd parent = ParentFolder(work, *it);
    if (parent.Ok()) ::unlinkat(parent.Get(), FileNamePart(*it).c_str(), AT_REMOVEDIR);
  }
  return whole;
}

int RecoverInterruptedRuns(const std::string& workDir, std::string* problem, bool* busy) {
  if (busy) *busy = false;
  const Fd work(::open(workDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!work.Ok()) return 0;
  bool held = false;
  std::string error;
  const Fd lock = TakeUpdateLock(work.Get(), &held, &error);
  if (!lock.Ok()) {
    if (busy) *busy = held;
    // Without a lock file (a folder that cannot be written) no updater can
    // run here either; what an earlier one left is still put back.
    if (held) return 0;
  }
  return RecoverInterruptedRuns(work.Get(), problem);
}

int RecoverInterruptedRuns(int work, std::string* problem) {
  Fd dl = OpenFolder(work, kJobFolder);
  if (!dl.Ok()) return 0;
  std::vector<std::string> folders;
  if (DIR* stream = ::fdopendir(::dup(dl.Get()))) {
    while (dirent* entry = ::readdir(stream)) {
      const std::string name = entry->d_name;
      if (name.starts_with(kStagingPrefix)) folders.push_back(name);
    }
    ::closedir(stream);
  }
  int rolledBack = 0;
  for (const std::string& name : folders) {
    Fd staging = OpenFolder(dl.Get(), name);
    if (!staging.Ok()) continue;
    // A running updater holds its own folder locked.
    if (::flock(staging.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (const std::optional<Journal> journal = ReadJournal(staging.Get())) {
      ++rolledBack;
      if (!RollBack(work, staging.Get(), *journal)) {
        // Kept, so the old files in it are not lost and the next start
        // tries again.
        if (problem) *problem = std::string(kJobFolder) + "/" + name;
        continue;
      }
      RemoveJournal(staging.Get());
    }
    RemoveTree(dl.Get(), name);
  }
  return rolledBack;
}

}  // namespace zorva
