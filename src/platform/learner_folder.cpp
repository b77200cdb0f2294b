#include "platform/learner_folder.h"

#include <nettle/sha2.h>
#include <sys/stat.h>

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include "core/file_name.h"
#include "platform/program_values.h"

namespace zorva {

namespace {

constexpr int kLongestPlainName = 64;

// A folder that exists (made now if missing) and is the owner's alone.
bool OwnFolder(const Text& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

Text LearnerFolderName(const Text& userName) {
  const std::string_view name = userName.view();
  if (IsPlainFileName(name) && name.size() <= kLongestPlainName && name.front() != '~') {
    return userName;
  }
  sha256_ctx hash;
  sha256_init(&hash);
  sha256_update(&hash, name.size(), reinterpret_cast<const uint8_t*>(name.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&hash, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string folder = "~";
  for (int i = 0; i < 16; ++i) {
    folder += kHex[digest[i] >> 4];
    folder += kHex[digest[i] & 15];
  }
  return Text(folder);
}

Text OpenLearnerFolder(const Text& userName) {
  // No one signed in, or no working directory: nothing to keep it in.
  if (userName.IsEmpty() || WorkingDirectory().IsEmpty()) return Text();
  const Text learners = LocalPath("learners");
  const Text folder = learners + "/" + LearnerFolderName(userName);
  if (!OwnFolder(learners) || !OwnFolder(folder)) {
    qWarning("the learner's folder %s cannot be made (%s): nothing of this learner is kept",
             folder.c_str(), std::strerror(errno));
    return Text();
  }
  return folder;
}

}  // namespace zorva
