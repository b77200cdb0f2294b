#pragma once

#include <optional>
#include <string_view>

namespace zorva {

// Where one job of the download queue (the files of one lesson) stands.
enum class JobState {
  Waiting,  // queued; starts when the jobs before it are done
  Running,  // its files are being fetched
  Paused,   // stopped by the user; its partial files stay for a resume
  Failed,   // stopped by a fault (disk full, limit, network); says why
};

// What can happen to a job.
enum class JobEvent {
  Start,    // the queue takes it up
  Pause,    // the user pauses it
  Resume,   // the user resumes it (also after a failure)
  Fail,     // a fault ends its current file
  Finish,   // its last file is kept
  Cancel,   // the user cancels it
  Restart,  // the program starts again with it in the saved queue
};

// What an event does to a job: its next state, or that it leaves the queue
// (finished or cancelled), and whether its partial files go.
struct JobStep {
  JobState next = JobState::Waiting;
  bool leaves = false;
  bool dropPartials = false;
};

// The step an event makes from a state; nothing when the event does not
// apply there (a pause of a failed job, a finish of a paused one) and the
// job stays as it is. A job that ran when the program ended waits again:
// its file resumes from the bytes it holds.
std::optional<JobStep> StepJob(JobState state, JobEvent event);

// "waiting", "running", "paused", "failed": the names the saved queue uses.
std::string_view JobStateName(JobState state);
std::optional<JobState> JobStateNamed(std::string_view name);

}  // namespace zorva
