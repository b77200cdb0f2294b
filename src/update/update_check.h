#pragma once

#include "core/job_limits.h"
#include "core/status_window.h"
#include "core/text.h"

class QWidget;

namespace zorva {

// What the program update asks of the window it starts from: the user's
// answer and the end of the client once the updater has the job.
class UpdateView {
 public:
  virtual ~UpdateView() = default;

  // A Yes/No question captioned "信息"; true for Yes.
  virtual bool AskYesNo(const Text& question) = 0;
  // The client ends with code, the updater having taken over.
  virtual void EndForUpdate(int code) = 0;
};

// The view of a real window: its questions are message boxes owned by
// owner, and the end is the program's quit request.
class WindowUpdateView : public UpdateView {
 public:
  explicit WindowUpdateView(QWidget* owner) : m_owner(owner) {}

  bool AskYesNo(const Text& question) override;
  void EndForUpdate(int code) override;

 private:
  QWidget* m_owner;
};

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
// ends the client with exit code 1 (HandedOver). The updater gets the
// job only when this download stored it as "dl/download.xml", whole and no
// longer than kJobFileLimit. When the job does not arrive or cannot be
// stored, or the updater does not start, the client stays (Failed) with the
// reason in status and the progress bar hidden.
UpdateCheckResult CheckProgramUpdate(UpdateView& view, ProgressBar* progress, StatusWindow* status);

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
