/*
 * Decides from what was found, before any file is touched, whether a job may run and which of its
 * files must be fetched. JobRefusal first compares versions with IsNewerVersion, then has
 * AnotherVersionFile look for any file of the job that is the program's version file or an
 * installed item's version file. PlanFiles takes one FileState for each job file and turns it into
 * the indices to fetch, plus the missing and differing names that AppliedMessage later reports.
 */
#include "updater/update_plan.h"

#include <algorithm>
#include <string_view>

#include "core/version_number.h"
#include "updater/shown_text.h"
#include "updater/update_messages.h"
#include "updater/update_result.h"

namespace zorva {

namespace {

// The rule for version files: the first of the job's files that is another
// job's version file.
std::optional<std::string> AnotherVersionFile(
    const UpdateJob& job, const std::vector<InstalledVersionFile>& versionFiles) {
  for (const JobFile& file : job.files) {
    // The job's own version file is skipped, so a job may always rewrite its own.
    if (file.local == job.versionFile) continue;
    const std::string_view local = file.local.view();
    // The program's version file is refused whether or not it is installed.
    if (local == kProgramVersionFile) {
      return "更新任务（版本文件 " + Shown(job.versionFile.view()) +
             "）要改写程序的版本文件 zorva.xml，而 zorva.xml 只能由程序自己的更新任务改写。";
    }
    const auto found =
        std::find_if(versionFiles.begin(), versionFiles.end(),
                     [&](const InstalledVersionFile& item) { return item.local == local; });
    // A name that is not among the found version files, or one whose file holds an empty version,
    // does not block the job.
    if (found == versionFiles.end() || found->version.IsEmpty()) continue;
    return "更新任务（版本文件 " + Shown(job.versionFile.view()) + "）要改写另一个项目的版本文件 " +
           Shown(local) + "（版本 " + ShownVersion(found->version) +
           "），而它只能由那个项目自己的更新任务改写。";
  }
  return {};
}

}  // namespace

std::optional<std::string> JobRefusal(const UpdateJob& job, const Text& installed,
                                      const std::vector<InstalledVersionFile>& versionFiles) {
  // Only a strictly newer installed version refuses; an equal version passes, and PlanFiles then
  // treats the job as a repair.
  if (IsNewerVersion(installed, job.version)) {
    return "更新任务安装的版本 " + ShownVersion(job.version) + " 比已安装的版本 " +
           ShownVersion(installed) + "（" + Shown(job.versionFile.view()) +
           "）旧，没有修改任何文件。";
  }
  if (std::optional<std::string> error = AnotherVersionFile(job, versionFiles)) {
    // The closing clause is added here, so AnotherVersionFile's messages leave it out.
    return *error + "没有修改任何文件。";
  }
  return {};
}

UpdatePlan PlanFiles(const UpdateJob& job, const Text& installed,
                     const std::vector<FileState>& states) {
  UpdatePlan plan;
  plan.repair = !IsNewerVersion(job.version, installed);
  // The loop stops at the shorter of the two lists, so a job file with no state is never planned.
  for (size_t i = 0; i < job.files.size() && i < states.size(); ++i) {
    switch (states[i]) {
      case FileState::Matches:
        // A matching file skips the push below, so its index never enters needed.
        continue;
      case FileState::Missing:
        plan.missing.push_back(job.files[i].local.str());
        break;
      case FileState::Differs:
        plan.differing.push_back(job.files[i].local.str());
        break;
    }
    plan.needed.push_back(i);
  }
  return plan;
}

}  // namespace zorva
