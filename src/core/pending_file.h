#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zorva {

// A file written whole or not at all: the bytes go to a new file beside the
// target, under the target's name plus kPendingNameSuffixLength bytes ("."
// and six random characters); Commit flushes them to disk, renames the file
// over the target and syncs the folder, so the target holds either its old
// bytes or all the new ones, whatever happens to the process or the machine.
// A pending file that is not committed, or whose commit fails, is removed.
//
// A rename replaces a link at the target instead of writing through it, and
// a folder at the target is refused before anything is created.
class PendingFile {
 public:
  // The permissions the committed file gets.
  struct Mode {
    // Exactly these bits, whatever the umask says.
    static Mode Exactly(mode_t bits) { return Mode{bits, true}; }
    // As creating the file directly would give: 0666 less the umask for a
    // new file, the permissions of an existing regular file it replaces.
    static Mode AsCreated() { return Mode{0666, false}; }

    mode_t bits;
    bool exact;
  };

  PendingFile(std::string target, Mode mode);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // False when the file beside the target could not be created.
  bool IsOpen() const { return m_fd >= 0; }
  // Appends bytes; false (and the file is spoilt) when they cannot all be
  // written.
  bool Write(std::string_view bytes);
  // Puts the file in the target's place. False, with the target as it was,
  // when any step fails or a write failed before.
  bool Commit();
  // Gives the file up: it is removed and the target stays as it was.
  void Discard();

 private:
  std::string m_target;
  std::string m_temporary;
  Mode m_mode;
  int m_fd = -1;
  bool m_failed = false;
};

inline constexpr int kPendingNameSuffixLength = 7;

// Writes all of bytes to fd, going on after an interruption; false at the
// first error.
bool WriteAllTo(int fd, std::string_view bytes);

// Reads fd to its end, handing each chunk read to take and going on after
// an interruption. False at a read error, or as soon as take answers false.
bool ReadEachChunk(int fd, const std::function<bool(std::string_view)>& take);

// Reads fd to its end; nothing after a read error. A file of more than limit
// bytes is not read on: nothing, and *tooLarge (when given) gets the size
// seen. *tooLarge is 0 otherwise.
std::optional<std::string> ReadAllFrom(int fd,
                                       uint64_t limit = std::numeric_limits<uint64_t>::max(),
                                       uint64_t* tooLarge = nullptr);

// A file as ReadFileWhole read it.
struct WholeFile {
  enum class Failure {
    None,
    NotOpened,  // missing, a dangling link, not permitted (errno says which)
    TooLarge,   // more than the limit: not read on; size is the size seen
    NotRead,    // a read failed; a folder opens but cannot be read
  };

  std::optional<std::string> bytes;  // nothing unless failure is None
  Failure failure = Failure::None;
  uint64_t size = 0;  // the size seen when TooLarge, 0 otherwise
};

// The file at path (links followed) read to its end as ReadAllFrom reads a
// descriptor: a file of more than limit bytes is not read on, one of
// exactly limit bytes is read whole.
WholeFile ReadFileWhole(const std::string& path, uint64_t limit);

// The whole of bytes as the content of target, through a pending file.
bool WriteFileWhole(const std::string& target, std::string_view bytes, PendingFile::Mode mode);

// A copy of source as target, through a pending file: the copy gets the
// source's permissions plus addedBits.
bool CopyFileWhole(const std::string& source, const std::string& target, mode_t addedBits);

// Puts an already written file in the target's place, as Commit does:
// flushes fd to disk, closes it, renames temporary over target and syncs the
// folder. On failure temporary is removed. fd is closed either way.
bool CommitWrittenFile(int fd, const std::string& temporary, const std::string& target);

}  // namespace zorva
