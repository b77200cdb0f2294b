#include "platform/learner_folder.h"

#include <sys/stat.h>

#include <QStringDecoder>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cp936.h"
#include "core/file_name.h"
#include "core/sha256.h"
#include "platform/program_values.h"

namespace zorva {

namespace {

constexpr size_t kLongestPlainName = 64;

// A folder that exists (made now if missing) and is the owner's alone.
bool OwnFolder(const Text& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool IsFolderName(std::string_view name) {
  return IsPlainFileName(name) && name.size() <= kLongestPlainName && name.front() != '~' &&
         !HasControlCharacter(name);
}

Text HashedName(std::string_view name) { return Text("~" + Sha256Hex(name).substr(0, 32)); }

// The name earlier versions gave the folder: the name's own bytes where
// they made a plain file name.
Text EarlierFolderName(const Text& userName) {
  const std::string_view name = userName.view();
  if (IsPlainFileName(name) && name.size() <= kLongestPlainName && name.front() != '~') {
    return userName;
  }
  return HashedName(name);
}

bool IsUtf8(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded =
      decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

// A learner's folder from an earlier version, named by the raw code page
// 936 bytes of the name, becomes the folder of today's name. A raw name that
// today's naming could give (a plain UTF-8 name) is left alone: it may be
// another learner's folder.
void TakeOverEarlierFolder(const Text& learners, const Text& userName, const Text& name) {
  const Text earlier = EarlierFolderName(userName);
  if (earlier == name) return;
  const Text folder = learners + "/" + name;
  if (IsFolderName(earlier.view()) && IsUtf8(earlier.view())) return;
  const Text from = learners + "/" + earlier;
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (::lstat(folder.c_str(), &info) == 0) return;
  if (std::rename(from.c_str(), folder.c_str()) == 0) {
    qInfo("the learner's folder of an earlier version is now %s", folder.c_str());
  } else {
    qWarning("the learner's folder of an earlier version could not become %s (%s)", folder.c_str(),
             std::strerror(errno));
  }
}

}  // namespace

Text LearnerFolderName(const Text& userName) {
  const std::string utf8 = ToUtf8(userName);
  if (!utf8.empty() && IsFolderName(utf8) && FromUtf8(utf8) == userName) return Text(utf8);
  return HashedName(userName.view());
}

Text OpenLearnerFolder(const Text& userName) {
  // No one signed in, or no working directory: nothing to keep it in.
  if (userName.IsEmpty() || WorkingDirectory().IsEmpty()) return Text();
  const Text learners = LocalPath("learners");
  const Text name = LearnerFolderName(userName);
  const Text folder = learners + "/" + name;
  if (!OwnFolder(learners)) {
    qWarning("the learners' folder %s cannot be made (%s): nothing of this learner is kept",
             learners.c_str(), std::strerror(errno));
    return Text();
  }
  TakeOverEarlierFolder(learners, userName, name);
  if (!OwnFolder(folder)) {
    qWarning("the learner's folder %s cannot be made (%s): nothing of this learner is kept",
             folder.c_str(), std::strerror(errno));
    return Text();
  }
  return folder;
}

}  // namespace zorva
