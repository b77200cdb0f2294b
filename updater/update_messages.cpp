/*
 * Builds the sentences the updater shows, so that versions and file lists read alike in every
 * message. Outcome pairs an outcome with its text, and CancelledResult and ErrnoText supply the
 * common ones. AppliedMessage picks who the message is about through a chain of fallbacks, then
 * chooses between installed, updated, intact and repaired wording, using ShownVersion for the
 * version and NameList for what a repair put back.
 */
#include "updater/update_messages.h"

#include <cerrno>
#include <cstring>

#include "updater/catalogue_title.h"
#include "updater/shown_text.h"

namespace zorva {

UpdateResult Outcome(UpdateOutcome outcome, std::string message) {
  return {outcome, std::move(message)};
}

UpdateResult CancelledResult() {
  return Outcome(UpdateOutcome::Cancelled, "更新已取消，没有修改任何文件。");
}

// errno is read when this is called, so call it right after the failing call, before anything else
// can change errno.
std::string ErrnoText() { return Shown(std::strerror(errno)); }

std::string ShownVersion(const Text& version) {
  return version.IsEmpty() ? std::string("0") : ShownShort(version.view(), 40);
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  // At most five names are joined; with seven names the first five appear, followed by the total
  // count, 7, not the two left over.
  for (size_t i = 0; i < names.size() && i < 5; ++i) {
    list += (i ? "、" : "") + ShownShort(names[i], 120);
  }
  if (names.size() > 5) list += " 等 " + std::to_string(names.size()) + " 个文件";
  return list;
}

std::string AppliedMessage(const UpdateJob& job, bool repair,
                           const std::vector<std::string>& missing,
                           const std::vector<std::string>& differing, bool wasInstalled,
                           const std::string& title) {
  // Only a job whose version file is exactly kProgramVersionFile counts as the program's own job.
  const bool program = job.versionFile == kProgramVersionFile;
  const std::string version = ShownVersion(job.version);
  std::string who = program ? std::string("Zorva") : title;
  // If the catalogue gave no title, the item's program name is used, and then the version file
  // name.
  if (who.empty()) who = ShownShort(ItemProgram(job), 120);
  if (who.empty()) who = Shown(job.versionFile.view());
  const std::string next =
      program ? (job.restart ? "正在重新启动 Zorva……" : "") : "请再按“播放”运行。";
  if (!repair) {
    // Only an item job whose version file was absent before reads as an install; a program job
    // always reads as updated.
    if (!program && !wasInstalled) return who + " 已安装，" + next;
    return who + " 已更新到版本 " + version + "。" + next;
  }
  // A repair that found nothing to put back says the files are intact, and offers the next step
  // only for an item.
  if (missing.empty() && differing.empty()) {
    return who + " 的版本 " + version + "（" + Shown(job.versionFile.view()) +
           "）完好，没有修改任何文件。" + (program ? "" : next);
  }
  std::string what;
  if (!missing.empty()) what += "放回了缺少的文件 " + NameList(missing);
  if (!differing.empty()) {
    what += (what.empty() ? "" : "；") + std::string("换回了与更新任务不符的文件 ") +
            NameList(differing);
  }
  return who + " 已修复（版本 " + version + "，" + Shown(job.versionFile.view()) + "）：" + what +
         "。" + next;
}

}  // namespace zorva
