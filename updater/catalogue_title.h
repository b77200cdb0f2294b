#pragma once

#include <string>

#include "core/text.h"
#include "updater/update_job.h"

namespace zorva {

// The program an item's job brings: the job's file that the client would
// name as the program of an item with the job's version file (the rule of
// core/program_item.h), executable ones first; empty when there is none.
std::string ItemProgram(const UpdateJob& job);

// The title the catalogue gives an item's program ("数字连连看"), asked of
// the server base the files came from; empty when it cannot be had within
// kCatalogueTitleDeadlineMs.
std::string CatalogueTitle(const Text& base, const std::string& program);

// How long the title may take: the job is already applied, and the user
// waits for its message.
inline constexpr long kCatalogueTitleDeadlineMs = 5000;

}  // namespace zorva
