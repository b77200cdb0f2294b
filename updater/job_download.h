#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "updater/staging.h"
#include "updater/update_job.h"
#include "updater/update_result.h"

namespace zorva {

// Downloads the job's files numbered in which from the server base into the
// staging folder's "new/<n>" (n counting from 1), each checked against the
// job (size, SHA-256) and given its executable flag. Nothing when every one
// is staged; otherwise why not (a refusal for a file that is not the job's,
// a failure, a cancel), and nothing outside the staging folder was touched.
std::optional<UpdateResult> DownloadStaged(const UpdateJob& job, const std::vector<size_t>& which,
                                           const Text& base, Staging& staging, UpdaterView& view,
                                           const std::atomic<bool>& cancel);

// The SHA-256 of a file's bytes as 64 lower-case hex digits; nothing when it
// cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace zorva
