#pragma once

#include "core/job_limits.h"
#include "core/status_window.h"
#include "core/text.h"

class QWidget;

namespace zorva {

// The most bytes a job file (the program's "dl/download.xml", an item's
// "dl/download_<item>.xml") may have: the limit the updater reads by.
inline constexpr unsigned long long kJobFileLimit = kMaxJobBytes;

// Moves a newly delivered updater ("dl/zupdate.exe") into place
// ("zupdate.exe") in the working directory.
void ReplaceUpdater();

enum class UpdateCheckResult {
  GoOn,        // no update, or the user declined: the sign-in continues
  HandedOver,  // the updater has the job; the client is ending
  Failed,      // the user accepted but the hand-off failed; status says why
};

// Compares the local version with the server's; when the server's is higher
// and the user agrees, downloads the program job file, starts the updater and
// posts the quit request with exit code 1 (HandedOver). The updater gets the
// job only when this download stored it as "dl/download.xml", whole and no
// longer than kJobFileLimit. When the job does not arrive or cannot be
// stored, or the updater does not start, the client stays (Failed) with the
// reason in status and the progress bar hidden.
UpdateCheckResult CheckProgramUpdate(QWidget* owner, ProgressBar* progress, StatusWindow* status);

// Has the updater fetch one item: downloads "dl/download_<item>.xml" (at most
// kJobFileLimit bytes), moves it over "dl/download.xml" and starts the
// updater. The client keeps running. False (and the updater not started)
// when the job did not arrive whole, could not be put in place, or the
// updater could not be started; failure, when given, then gets the reason in
// the user's words. The item's own job file never stays behind.
bool HandOffItem(const Text& jobName, Text* failure = nullptr);

// Starts working directory + "/zupdate.exe"; false when it could not.
bool StartUpdater();

}  // namespace zorva
