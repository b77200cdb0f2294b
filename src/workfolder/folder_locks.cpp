#include "workfolder/folder_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "workfolder/hand_off.h"

namespace zorva {

namespace {

// Whether another process holds a lock on the file or folder name in the
// folder dirFd: a shared lock is refused only while someone holds it
// exclusively. What is found unlocked is let go of at once.
bool HeldByAnother(int dirFd, const char* name, int flags) {
  const Fd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags));
  return fd.Ok() && ::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Whether a staging folder in the folder dl is locked: a run under way.
bool StagingHeld(int dl) {
  DIR* entries = ::fdopendir(::dup(dl));
  if (!entries) return false;
  bool held = false;
  while (const dirent* entry = ::readdir(entries)) {
    if (!std::string_view(entry->d_name).starts_with(kStagingPrefix)) continue;
    if (HeldByAnother(::dirfd(entries), entry->d_name, O_DIRECTORY)) {
      held = true;
      break;
    }
  }
  ::closedir(entries);
  return held;
}

}  // namespace

Fd TakeUpdateLock(int work, bool* busy, std::string* error) {
  *busy = false;
  Fd fd(::openat(work, kUpdateLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Ok()) {
    *error = std::string(errno == ELOOP ? "它是一个符号链接" : std::strerror(errno));
    return Fd();
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd.Get(), F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      *busy = true;
    } else {
      *error = std::strerror(errno);
    }
    return Fd();
  }
  return fd;
}

bool UpdateLockHeld(const std::string& workDir) {
  const Fd fd(::open((workDir + "/" + kUpdateLockFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Ok()) return false;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd.Get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool UpdateUnderWay(const std::string& dir) {
  const Fd work(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!work.Ok()) return false;
  if (UpdateLockHeld(dir)) return true;
  // A run's staging folder stays locked from the taking of its job to its
  // end; one left by a killed run is not.
  const Fd dl(::openat(work.Get(), kJobFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  return dl.Ok() && StagingHeld(dl.Get());
}

bool ClientLockHeld(int work) {
  const Fd fd(::openat(work, kClientLockFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.Ok() && ::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace zorva
