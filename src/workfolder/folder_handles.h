#pragma once

#include <string>
#include <utility>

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

// Removes a folder and everything in it, never following a link.
void RemoveTree(int at, const std::string& name);

}  // namespace zorva
