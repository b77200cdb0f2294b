#include "updater/job_destination.h"

#include <algorithm>
#include <cctype>

#include "core/conversions.h"
#include "core/pending_file.h"
#include "core/xml.h"
#include "core/xml_index.h"
#include "updater/shown_text.h"
#include "workfolder/folder_locks.h"

namespace zorva {

namespace {

struct Reserved {
  std::string_view name;
  const char* what;  // in the user's words
};

// The names the client, the updater and the user's own things use in the
// working directory.
constexpr Reserved kReserved[] = {
    {kClientLockFile, "客户端的锁文件"},
    {kClientSocketFile, "客户端的套接字文件"},
    {kUpdateLockFile, "更新程序的锁文件"},
    {"dl", "下载文件夹 dl 中的文件"},
    {"learners", "学员自己的文件"},
    {"zorva_user.xml", "用户自己的文件"},
    {"zorva.log", "日志文件"},
    {"zorva.log.1", "日志文件"},
    {"temp.tmp", "保存密码用的临时文件"},
};

constexpr char kUsersFile[] = "zorva_user.xml";
// The most users a users file is read for: far more than ever sign in on
// one computer, and a bound on a file that is not the updater's.
constexpr int kMaxListedUsers = 10000;

// Whether name is the file a whole-file write of target goes through: the
// target's name, "." and six letters or digits.
bool IsPendingNameOf(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + kPendingNameSuffixLength || !name.starts_with(target) ||
      name[target.size()] != '.') {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(target.size()) + 1, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::string Refusal(std::string_view local, const char* what) {
  return "更新任务要改写" + std::string(what) + " “" + ShownShort(local, 120) +
         "”，而更新任务只能改写程序自己的文件。";
}

}  // namespace

std::optional<std::string> NotAProgramFile(std::string_view local,
                                           const std::vector<std::string>& passwordFiles) {
  const std::string_view first = local.substr(0, local.find('/'));
  for (const Reserved& reserved : kReserved) {
    if (first == reserved.name) return Refusal(local, reserved.what);
    // The file it is written through, which the rename makes the real one.
    if (IsPendingNameOf(first, reserved.name)) return Refusal(local, "临时文件");
  }
  for (const std::string& passwordFile : passwordFiles) {
    if (first == passwordFile) return Refusal(local, "用户保存的密码文件");
    if (IsPendingNameOf(first, passwordFile)) return Refusal(local, "临时文件");
  }
  // The client's probe whether the folder is writable.
  if (first.starts_with(".zorva-write-")) return Refusal(local, "临时文件");
  return {};
}

std::vector<std::string> SavedPasswordFiles(const Text& workDir) {
  const XmlIndex users(ReadTextFile(workDir + "/" + kUsersFile));
  std::vector<std::string> files;
  for (int order = 1; order <= kMaxListedUsers; ++order) {
    const Text name = users.Value("user", "order", IntToText(order), "name");
    if (name.IsEmpty()) break;
    files.push_back(name.str() + ".dat");
  }
  return files;
}

}  // namespace zorva
