#pragma once

#include <string>

#include "core/text.h"
#include "updater/update_result.h"

namespace zorva {

// Puts an installed package's program (every file under packageDir: the
// client, the updater, the player's files, the help page, and its version
// file "zorva.xml", put in place last) into the working directory, crash-safely
// as a job's files, when the working directory has no client yet or the
// package's version is newer than the working directory's (compared as the
// client compares versions). Like a job, it holds the working directory's
// update lock from the recovery of interrupted runs, which it does first, to
// the end of the copy; while another updater holds it, it waits up to
// lockWaitMs and then refuses. A client running in the working directory
// (its lock held) keeps the folder as it is: the copy waits for a start
// with no client running. Applied when copied; Refused, with the reason,
// when the working directory's program is current, a client runs there
// (kClientRunsHere) or another update is running; Failed when the copy
// failed (rolled back). Files the package does not hold (the user's own)
// are never touched.
UpdateResult InstallPackageProgram(const Text& workDir, const std::string& packageDir,
                                   UpdaterView& view, int lockWaitMs = 3000);

// How the package's copy begins its refusal while a client runs.
inline constexpr char kClientRunsHere[] = "a client runs in the working directory";

}  // namespace zorva
