#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorva {

// An open file descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return m_fd; }
  bool Ok() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Opens the folder name inside the folder at, never through a symbolic link.
Fd OpenFolder(int at, const std::string& name);

// A path that reaches the open folder fd itself, whatever its name now is.
std::string FolderPath(int fd);

// The folder of a "/"-separated destination inside the working directory,
// opened one level at a time from work and never through a symbolic link,
// so that a folder swapped for a link on the way is refused, not followed.
// Fails with errno (ELOOP or ENOTDIR for a link or a file on the way,
// ENOENT for a missing level).
Fd OpenDestinationFolder(int work, const std::string& local);

// The last part of a "/"-separated path.
std::string FileNamePart(const std::string& local);

// One replacement as the journal records it: the destination, and whether
// it had an old file, kept as the staging folder's "old/<number>" while the
// run lasts.
struct JournalEntry {
  int number = 0;
  bool hadOld = false;
  std::string local;
};

// What a run is about to do to the working directory, written into its
// staging folder before the first change: the folders it creates and every
// replacement. A run that ends before it could remove the journal (a kill,
// a power loss) is rolled back from it at the next start.
struct Journal {
  std::vector<std::string> createdFolders;  // top-down
  std::vector<JournalEntry> entries;        // in the order of replacement
};

// Writes the journal whole and durably into the staging folder; false when
// it could not.
bool WriteJournal(int staging, const Journal& journal);

// The journal of a staging folder; nothing when it has none.
std::optional<Journal> ReadJournal(int staging);

// Removes the journal: the run is committed. False when it could not.
bool RemoveJournal(int staging);

// Puts back what the journal describes: every old file from "old/" over its
// destination, every destination without an old file that the run put in
// place removed, the created folders removed again when empty. Steps that
// never happened are skipped (an old file without its second link in
// "old/" was never replaced; a new file still in the staging folder's
// "new/" was never put in place), and a file that is not there, or whose
// name the file system cannot even hold, was never made: so it works at
// whatever point the run stopped. False when something could not be put
// back; the destinations left changed then go into leftChanged.
bool RollBack(int work, int staging, const Journal& journal,
              std::vector<std::string>* leftChanged = nullptr);

// Finishes what interrupted runs left in work's "dl/": each staging folder
// that no running updater holds is rolled back from its journal, if any,
// and removed. Returns how many runs were rolled back; a message naming
// what could not be put back goes into problem. The caller holds the
// working directory's update lock (TakeUpdateLock).
int RecoverInterruptedRuns(int work, std::string* problem);
// The same for the working directory at workDir, under its update lock (0
// when it cannot be opened). While another updater holds the lock nothing
// is done (that updater recovers for itself) and busy, when given, is set.
int RecoverInterruptedRuns(const std::string& workDir, std::string* problem, bool* busy = nullptr);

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

// The client's own names in the working directory: the file it holds a
// lock on (flock, exclusive) for as long as it runs, one client per folder,
// and the socket a later start finds it through.
inline constexpr char kClientLockFile[] = "zorva.lock";
inline constexpr char kClientSocketFile[] = "zorva.socket";

// Whether a client now runs in the working directory work: another process
// holds the client's lock. Asked by taking a shared lock for an instant; a
// client starting in that instant takes it for another client and ends, as
// it would for the update lock the asker holds.
bool ClientLockHeld(int work);

// Removes a folder and everything in it, never following a link.
void RemoveTree(int at, const std::string& name);

}  // namespace zorva
