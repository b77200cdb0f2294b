/*
 * Owns POSIX descriptors in Fd and works on folders relative to descriptors. OpenFolder opens one
 * name without following a symlink, OpenDestinationFolder walks a "/"-separated path down from a
 * working folder, and RemoveTree deletes a name and all under it.
 */
#include "workfolder/folder_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace zorva {

Fd::~Fd() {
  if (m_fd >= 0) ::close(m_fd);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

Fd OpenFolder(int at, const std::string& name) {
  return Fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string FolderPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Fd OpenDestinationFolder(int work, const std::string& local) {
  Fd at(::dup(work));
  size_t start = 0;
  for (;;) {
    const size_t slash = local.find('/', start);
    // The part after the last slash is the file name and is not opened; "a/b/f" returns folder b,
    // and a path without a slash returns a copy of work.
    if (slash == std::string::npos) return at;
    Fd next = OpenFolder(at.Get(), local.substr(start, slash - start));
    if (!next.Ok()) return next;
    at = std::move(next);
    start = slash + 1;
  }
}

std::string FileNamePart(const std::string& local) {
  const size_t slash = local.rfind('/');
  return slash == std::string::npos ? local : local.substr(slash + 1);
}

void RemoveTree(int at, const std::string& name) {
  Fd dir = OpenFolder(at, name);
  if (!dir.Ok()) {
    ::unlinkat(at, name.c_str(), 0);
    return;
  }
  // fdopendir gets a duplicate because closedir closes the descriptor it holds, while dir stays
  // open for unlinkat.
  DIR* stream = ::fdopendir(::dup(dir.Get()));
  if (stream) {
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(stream)) {
      const std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
    ::closedir(stream);
    // Names are gathered before any removal; unlinkat without AT_REMOVEDIR fails on a folder,
    // which then goes through RemoveTree.
    for (const std::string& child : names) {
      if (::unlinkat(dir.Get(), child.c_str(), 0) != 0) RemoveTree(dir.Get(), child);
    }
  }
  ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
}

}  // namespace zorva
