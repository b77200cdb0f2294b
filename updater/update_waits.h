#pragma once

#include <sys/types.h>

#include <atomic>

#include "updater/update_result.h"
#include "workfolder/folder_handles.h"

namespace zorva {

// Waits for the working directory work's update lock, pumping messages, up
// to waitMs (saying so on view, when given, while another updater holds
// it); an empty descriptor and the refusal when it cannot be had.
Fd WaitForUpdateLock(int work, int waitMs, const std::atomic<bool>* cancel, UpdaterView* view,
                     UpdateResult* refusal);

// Waits until the process pid has ended, pumping messages; false when it
// has not ended within timeoutMs (negative: no limit) or cancel (when
// given) became true first.
bool WaitForProcessEnd(pid_t pid, const std::atomic<bool>* cancel, int timeoutMs = -1);

}  // namespace zorva
