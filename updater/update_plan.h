#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "updater/update_job.h"

namespace zorva {

// What the updater decides from what it found, without touching a file: the
// rules of a job against the installed version, and what of the job is to
// be fetched and put in place.

// How a job's file stands in the working directory.
enum class FileState { Missing, Differs, Matches };

// A file in the working directory that holds an item's version (a top-level
// ".xml" file with a <version> element), as found before the job.
struct InstalledVersionFile {
  std::string local;
  Text version;
};

// Why the job may not be applied over what is installed (a whole message
// ending in "没有修改任何文件。"), or nothing. installed is the version in
// the job's own version file (empty when there is none); versionFiles are
// the item version files found among the job's destinations.
// - A job older than the installed version is refused: a job signed long
//   ago cannot take the working directory back. The same version repairs.
// - A job writes no other job's version file: the program's "zorva.xml" only
//   the program's own job, an item's version file only that item's job.
//   Otherwise an old job whose own version file is absent, replayed, could
//   take the program or another item back.
std::optional<std::string> JobRefusal(const UpdateJob& job, const Text& installed,
                                      const std::vector<InstalledVersionFile>& versionFiles);

// What is to be done once a job is accepted.
struct UpdatePlan {
  bool repair = false;                 // the job is of the installed version
  std::vector<size_t> needed;          // the job's files to fetch and put in place, in job order
  std::vector<std::string> missing;    // of these, the ones not there
  std::vector<std::string> differing;  // and the ones there but not as the job has them
};

// The plan for a job whose files stand as states says (one for each of the
// job's files, in order): what already matches is neither fetched nor
// replaced.
UpdatePlan PlanFiles(const UpdateJob& job, const Text& installed,
                     const std::vector<FileState>& states);

}  // namespace zorva
