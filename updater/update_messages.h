#pragma once

#include <string>
#include <vector>

#include "core/text.h"
#include "updater/update_job.h"
#include "updater/update_result.h"

namespace zorva {

// The sentences the updater says, built in one place so that a list of
// names or a version reads the same wherever it stands.

UpdateResult Outcome(UpdateOutcome outcome, std::string message);

// A cancel, whenever it came: nothing was changed.
UpdateResult CancelledResult();

// The system's words for errno, escaped.
std::string ErrnoText();

// A version number as a message shows it ("0" for none).
std::string ShownVersion(const Text& version);

// Names in a message: at most five, then how many in all.
std::string NameList(const std::vector<std::string>& names);

// What the user reads once a job is applied. repair: the job was of the
// installed version; missing and differing: what a repair put back;
// wasInstalled: the job's version file was there before; title: the name
// the catalogue gives an item's program (empty when unknown).
std::string AppliedMessage(const UpdateJob& job, bool repair,
                           const std::vector<std::string>& missing,
                           const std::vector<std::string>& differing, bool wasInstalled,
                           const std::string& title);

}  // namespace zorva
