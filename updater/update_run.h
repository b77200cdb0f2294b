#pragma once

#include <sys/types.h>

#include <atomic>
#include <optional>

#include "core/text.h"
#include "updater/update_job.h"
#include "updater/update_result.h"
#include "workfolder/hand_off.h"

namespace zorva {

struct UpdateOptions {
  Text workDir;                  // the working directory, without trailing slash
  std::optional<PublicKey> key;  // the key the job must be signed with; none refuses every job
  pid_t clientPid = 0;           // the client that handed over, waited for before a restarting job
  // How long to wait for the working directory's update lock while another
  // updater holds it, before refusing with "另一个更新正在进行".
  int lockWaitMs = 3000;
};

// Applies the signed job in workDir + "/dl/download.xml" (kJobFile). The
// whole run holds the working directory's update lock (TakeUpdateLock);
// while another updater holds it, the run waits up to lockWaitMs and then
// refuses without touching anything, the job included. First it rolls back
// what an interrupted earlier run left (see RecoverInterruptedRuns).
// The job is used once: it moves into this run's staging folder under "dl/"
// before it is read, whatever the outcome; a job file larger than
// kMaxJobBytes is refused unread (and goes with the staging folder). The
// run checks the job (destination names as long as the working directory's
// file system allows) and what it would do (JobRefusal: an older version,
// another job's version file). Files that already match the job (size,
// SHA-256 and executable flag) are neither fetched nor replaced; so a job
// of the installed version repairs: it puts back only what is missing or
// differs. It waits for the client when the job restarts it and there is
// something to replace, selects a server, downloads the files into the
// staging folder, verifies each size and SHA-256, and only then puts them
// in place, the job's version file last, from folder handles (never
// through a symbolic link) and under a journal. Any failure or cancel rolls
// back; a run that did not apply leaves the working directory as it was,
// but for the job it used up.
UpdateResult ApplyUpdateJob(const UpdateOptions& options, UpdaterView& view,
                            const std::atomic<bool>& cancel);

}  // namespace zorva
