/*
 * Keeps downloaded lessons in a folder beside record files for the manifest, a queue and a storage
 * limit. Open creates and checks the folder, removes pending files left by interrupted record
 * writes, and loads the manifest and the limit. The other methods read m_manifest or change it and
 * write it back whole. Files are named by their path inside the folder, may belong to several
 * lessons, and carry a size and SHA-256 that LooksWhole and Verify compare with the disk.
 */
#include "store/content_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/pending_file.h"
#include "core/sha256.h"

namespace zorva {

namespace {

namespace fs = std::filesystem;

constexpr char kManifestName[] = "manifest.txt";
constexpr char kQueueName[] = "queue.txt";
constexpr char kLimitName[] = "limit.txt";

// A pending file of one of the records: the record's name, ".", six
// characters (PendingFile's naming).
bool IsStalePending(std::string_view name) {
  // The length must match exactly, so "manifest.txt.damaged" is not taken for a pending file and
  // is kept.
  for (std::string_view record : {std::string_view(kManifestName), std::string_view(kQueueName),
                                  std::string_view(kLimitName)}) {
    if (name.size() == record.size() + kPendingNameSuffixLength &&
        name.substr(0, record.size()) == record && name[record.size()] == '.') {
      return true;
    }
  }
  return false;
}

bool SameSize(const std::string& path, uint64_t size) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) == size;
}

}  // namespace

std::string UnwritableStoreMessage(const std::string& folder, int error) {
  std::string why;
  switch (error) {
    case EROFS:
      why = "磁盘是只读的";
      break;
    case EACCES:
    case EPERM:
      why = "没有写入的权限";
      break;
    case ENOTDIR:
    case EEXIST:
      why = "路径上有一个同名的文件";
      break;
    default:
      why = std::strerror(error);
  }
  return "无法写入保存课程的文件夹“" + folder + "”：" + why + "。下载已停止。";
}

ContentStore::ContentStore(std::string folder) : m_folder(std::move(folder)) {}

bool ContentStore::Open(std::string* message) {
  std::error_code ec;
  fs::create_directories(m_folder, ec);
  // The is_directory check catches a path that exists but is not a folder; when no error code came
  // back, this is reported as ENOTDIR.
  if (ec || !fs::is_directory(m_folder)) {
    *message = UnwritableStoreMessage(m_folder, ec ? ec.value() : ENOTDIR);
    return false;
  }
  // Checks that the folder can be written before any record is read or removed.
  if (::access(m_folder.c_str(), W_OK) != 0) {
    *message = UnwritableStoreMessage(m_folder, errno);
    return false;
  }
  for (const auto& entry : fs::directory_iterator(m_folder, ec)) {
    if (IsStalePending(entry.path().filename().string())) fs::remove(entry.path(), ec);
  }
  // The manifest starts empty, so a missing or damaged file opens as a store that keeps nothing.
  m_manifest = {};
  const WholeFile file = ReadFileWhole(PathOf(kManifestName), kStoreRecordLimit);
  if (file.bytes) {
    if (auto manifest = ReadManifest(*file.bytes)) {
      m_manifest = std::move(*manifest);
    } else {
      // A manifest that does not parse is moved aside, not deleted, and the next save writes a
      // fresh one.
      fs::rename(PathOf(kManifestName), PathOf(std::string(kManifestName) + ".damaged"), ec);
    }
  }
  const WholeFile limit = ReadFileWhole(PathOf(kLimitName), 4096);
  m_savedLimit = limit.bytes ? ReadStorageLimit(*limit.bytes) : std::nullopt;
  return true;
}

bool ContentStore::SaveStorageLimit(uint64_t bytes, std::string* message) {
  // errno is cleared first, so a failure that sets none is reported as EIO and not as an older
  // code.
  errno = 0;
  if (!WriteFileWhole(PathOf(kLimitName), WriteStorageLimit(bytes),
                      PendingFile::Mode::AsCreated())) {
    *message = UnwritableStoreMessage(m_folder, errno ? errno : EIO);
    return false;
  }
  m_savedLimit = bytes;
  return true;
}

bool ContentStore::SaveManifest(std::string* message) {
  errno = 0;
  if (WriteFileWhole(PathOf(kManifestName), WriteManifest(m_manifest),
                     PendingFile::Mode::AsCreated())) {
    return true;
  }
  *message = UnwritableStoreMessage(m_folder, errno ? errno : EIO);
  return false;
}

std::string ContentStore::PathOf(std::string_view storePath) const {
  return m_folder + "/" + std::string(storePath);
}

std::string ContentStore::PartialOf(std::string_view storePath) const {
  const size_t slash = storePath.rfind('/');
  const std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : storePath.substr(0, slash + 1);
  const std::string_view name =
      slash == std::string_view::npos ? storePath : storePath.substr(slash + 1);
  // Puts a hidden partial file beside the target: "a/b.mp3" becomes "<folder>/a/.b.mp3.partial",
  // and "c.txt" becomes "<folder>/.c.txt.partial".
  return m_folder + "/" + std::string(dir) + "." + std::string(name) + ".partial";
}

std::vector<std::string> ContentStore::Verify(std::string_view key) const {
  std::vector<std::string> damaged;
  const KeptLesson* lesson = m_manifest.Lesson(key);
  // An unknown key also gives an empty list, the same as a lesson whose files are all whole.
  if (!lesson) return damaged;
  for (const std::string& path : lesson->files) {
    const KeptFile* kept = m_manifest.File(path);
    bool whole = false;
    if (kept && SameSize(PathOf(path), kept->size)) {
      const int fd = ::open(PathOf(path).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        whole = Sha256HexOfFd(fd) == kept->sha256;
        ::close(fd);
      }
    }
    if (!whole) damaged.push_back(path);
  }
  return damaged;
}

bool ContentStore::LooksWhole(std::string_view key) const {
  const KeptLesson* lesson = m_manifest.Lesson(key);
  if (!lesson) return false;
  for (const std::string& path : lesson->files) {
    const KeptFile* kept = m_manifest.File(path);
    // Compares sizes only, so a file of the right size with changed bytes still passes here,
    // unlike in Verify.
    if (!kept || !SameSize(PathOf(path), kept->size)) return false;
  }
  return true;
}

bool ContentStore::RemoveLesson(std::string_view key, std::string* message) {
  const KeptLesson* lesson = m_manifest.Lesson(key);
  if (!lesson) return true;
  std::set<std::string> stillUsed;
  for (const KeptLesson& other : m_manifest.lessons) {
    // Files shared with another lesson stay on disk and in the manifest.
    if (other.key != key) stillUsed.insert(other.files.begin(), other.files.end());
  }
  std::vector<std::string> freed;
  for (const std::string& path : lesson->files) {
    if (!stillUsed.count(path)) freed.push_back(path);
  }
  // The record goes first: a file the manifest no longer names is not
  // kept, while a named file that is gone would show a damaged lesson.
  StoreManifest before = m_manifest;
  m_manifest.ForgetLesson(key);
  for (const std::string& path : freed) m_manifest.ForgetFile(path);
  if (!SaveManifest(message)) {
    // When the save fails, the manifest in memory is restored and no file is removed, so memory
    // and disk still agree.
    m_manifest = std::move(before);
    return false;
  }
  std::error_code ec;
  for (const std::string& path : freed) {
    fs::remove(PathOf(path), ec);
    fs::remove(PartialOf(path), ec);
    // Empty lesson folders go with their last file.
    fs::path dir = fs::path(PathOf(path)).parent_path();
    // Walks upward removing empty folders, and stops at the store folder or at the first folder
    // that is not empty or cannot be read.
    while (dir.string().size() > m_folder.size() && fs::is_empty(dir, ec) && !ec) {
      fs::remove(dir, ec);
      dir = dir.parent_path();
    }
  }
  return true;
}

uint64_t ContentStore::KeptBytes() const {
  uint64_t total = 0;
  for (const KeptFile& file : m_manifest.files) total += file.size;
  return total;
}

uint64_t ContentStore::FreeBytes() const {
  struct statvfs vfs {};
  if (::statvfs(m_folder.c_str(), &vfs) != 0) return 0;
  // f_bavail counts blocks free to an unprivileged user, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace zorva
