/*
 * Locates the parent's and the learners' files under the working directory. The parent folder is
 * kept private to the user, learner folders are listed, and a learner's record is read under a
 * size cap.
 */
#include "family/family_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/pending_file.h"
#include "family/learning_recorder.h"
#include "platform/program_values.h"

namespace zorva {

namespace {

constexpr char kParentFolder[] = "parent";
constexpr char kLearnersFolder[] = "learners";

}  // namespace

Text ParentPinPath() { return LocalPath(Text(kParentFolder) + "/pin"); }

Text ParentSettingsPath() { return LocalPath(Text(kParentFolder) + "/limits"); }

bool OpenParentFolder() {
  const Text path = LocalPath(kParentFolder);
  // A parent/ that already exists is fine; any other mkdir failure ends here.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat does not follow links, so a link or a plain file named parent is refused rather than
  // used.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Only the permission bits are compared: a folder already at 0700 is left alone, any other is
  // set to it.
  return (info.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

std::vector<Text> LearnersOfThisCopy() {
  std::vector<Text> names;
  std::error_code ec;
  // With the error_code overload, a missing learners/ yields an empty list instead of an
  // exception.
  for (const auto& entry :
       std::filesystem::directory_iterator(LocalPath(kLearnersFolder).str(), ec)) {
    if (entry.is_directory(ec)) names.emplace_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Text LearnerRecordPath(const Text& learnerFolder) {
  return LocalPath(Text(kLearnersFolder) + "/" + learnerFolder + "/" + kRecordFileName);
}

LearningRecord ReadLearnerRecord(const Text& learnerFolder) {
  if (learnerFolder.IsEmpty()) return {};
  const WholeFile file = ReadFileWhole(LearnerRecordPath(learnerFolder).str(), kLargestRecordFile);
  // A missing, oversized or unreadable file and one that does not parse all give an empty record.
  if (!file.bytes) return {};
  return ParseRecord(*file.bytes).value_or(LearningRecord{});
}

}  // namespace zorva
