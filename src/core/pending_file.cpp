#include "core/pending_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zorva {

namespace {

// The folder a path names a file in: "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A rename is on disk once the folder holding the name is. Some file
// systems cannot sync a folder; the rename has happened all the same.
void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Six characters of a file name, random, so that two writers of one target
// (in one process or two) never meet.
std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No random source: the process and a count still tell writers apart.
    static unsigned counter = 0;
    const unsigned value = static_cast<unsigned>(::getpid()) * 7919u + counter++;
    for (size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(value >> (i * 5));
  }
  std::string suffix = ".";
  for (unsigned char c : random) suffix += kChars[c % (sizeof kChars - 1)];
  return suffix;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool CommitWrittenFile(int fd, const std::string& temporary, const std::string& target) {
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(target);
  return true;
}

PendingFile::PendingFile(std::string target, Mode mode)
    : m_target(std::move(target)), m_mode(mode) {
  // A folder cannot be replaced by a file: refused here, where a plain open
  // of the target would have failed too.
  if (m_target.empty() || IsFolder(m_target)) return;
  // Created for the owner only while it is written when the mode is exact;
  // the mode is set before the file takes the target's place.
  const mode_t creation = mode.exact ? 0600 : 0666;
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    std::string candidate = m_target + RandomSuffix();
    static_assert(sizeof(".XXXXXX") - 1 == kPendingNameSuffixLength);
    m_fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creation);
    if (m_fd >= 0) {
      m_temporary = std::move(candidate);
    } else if (errno != EEXIST) {
      return;
    }
  }
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Write(std::string_view bytes) {
  if (m_fd < 0 || m_failed) return false;
  if (!WriteAllTo(m_fd, bytes)) m_failed = true;
  return !m_failed;
}

bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadEachChunk(int fd, const std::function<bool(std::string_view)>& take) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!take(std::string_view(buffer, static_cast<size_t>(n)))) return false;
  }
}

std::optional<std::string> ReadAllFrom(int fd, uint64_t limit, uint64_t* tooLarge) {
  if (tooLarge) *tooLarge = 0;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
    if (tooLarge) *tooLarge = static_cast<uint64_t>(st.st_size);
    return std::nullopt;
  }
  std::string bytes;
  const bool whole = ReadEachChunk(fd, [&](std::string_view chunk) {
    bytes.append(chunk);
    // Grown since it was looked at: still no more than the limit is read.
    if (bytes.size() <= limit) return true;
    if (tooLarge) *tooLarge = bytes.size();
    return false;
  });
  if (!whole) return std::nullopt;
  return bytes;
}

bool PendingFile::Commit() {
  if (m_fd < 0 || m_failed) {
    Discard();
    return false;
  }
  mode_t bits = m_mode.bits;
  bool setMode = m_mode.exact;
  struct stat existing {};
  if (!m_mode.exact && ::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    bits = existing.st_mode & 07777;
    setMode = true;
  }
  if (setMode && ::fchmod(m_fd, bits) != 0) {
    Discard();
    return false;
  }
  const int fd = m_fd;
  m_fd = -1;
  const bool ok = CommitWrittenFile(fd, m_temporary, m_target);
  m_temporary.clear();
  return ok;
}

void PendingFile::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
}

WholeFile ReadFileWhole(const std::string& path, uint64_t limit) {
  WholeFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.failure = WholeFile::Failure::NotOpened;
    return file;
  }
  file.bytes = ReadAllFrom(fd, limit, &file.size);
  ::close(fd);
  if (!file.bytes) {
    file.failure = file.size != 0 ? WholeFile::Failure::TooLarge : WholeFile::Failure::NotRead;
  }
  return file;
}

bool WriteFileWhole(const std::string& target, std::string_view bytes, PendingFile::Mode mode) {
  PendingFile file(target, mode);
  return file.Write(bytes) && file.Commit();
}

bool CopyFileWhole(const std::string& source, const std::string& target, mode_t addedBits) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(in);
    return false;
  }
  PendingFile out(target, PendingFile::Mode::Exactly((info.st_mode & 07777) | addedBits));
  char buffer[65536];
  bool ok = out.IsOpen();
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = out.Write(std::string_view(buffer, static_cast<size_t>(n)));
  }
  ::close(in);
  return ok && out.Commit();
}

}  // namespace zorva
