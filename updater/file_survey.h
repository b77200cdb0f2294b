#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "updater/update_job.h"
#include "updater/update_plan.h"

namespace zorva {

// What the working directory holds where a job's files go, read from folder
// handles (never through a symbolic link) before anything is changed.

// How a destination's folder path looks: the folders still missing, or why
// it cannot be written and what the user can do about it.
struct DestinationCheck {
  std::vector<std::string> missingFolders;
  bool hasOld = false;
  std::string error;
  std::string advice;  // whole sentences, or nothing
};

DestinationCheck CheckDestination(int work, const std::string& local);

// The refusal a failed check gives, in whole sentences.
std::string RefusalOf(const DestinationCheck& check);

// Refuses destinations that are the users' saved passwords (the reader of
// the job knows every other name that is not the program's), that the file
// system would send outside the working directory (through a symbolic link)
// or that are folders, before any traffic; the last two are asked again,
// from folder handles, when each file is put in place.
std::optional<std::string> CheckDestinations(const UpdateJob& job, int work, const Text& workDir);

// Whether each of the job's files is already in place as the job describes
// it: a regular file (not a link) of its size, SHA-256 and executable flag.
// Messages are pumped after each file that does not match; nothing when
// cancel became true.
std::optional<std::vector<FileState>> SurveyFiles(const UpdateJob& job, int work,
                                                  const std::atomic<bool>& cancel);

// The item version files among the job's destinations: top-level ".xml"
// files in workDir, other than the job's own and the program's, that hold a
// <version>.
std::vector<InstalledVersionFile> InstalledVersionFiles(const UpdateJob& job, const Text& workDir);

}  // namespace zorva
