/*
 * Decides what each event does to a queued job and names the four job states for the saved queue.
 * StepJob gives a JobStep, or nothing when the event does not apply. JobStateNamed reverses
 * JobStateName by trying each state in turn.
 */
#include "store/queue_model.h"

namespace zorva {

std::optional<JobStep> StepJob(JobState state, JobEvent event) {
  using S = JobState;
  using E = JobEvent;
  // Both keep the current state as next, since the job leaves the queue; only cancel drops its
  // partial files, so a finish keeps them.
  const JobStep leave{state, true, false};
  const JobStep cancel{state, true, true};
  switch (event) {
    case E::Cancel:
      return cancel;
    case E::Start:
      if (state == S::Waiting) return JobStep{S::Running};
      return std::nullopt;
    case E::Pause:
      if (state == S::Waiting || state == S::Running) return JobStep{S::Paused};
      return std::nullopt;
    case E::Resume:
      if (state == S::Paused || state == S::Failed) return JobStep{S::Waiting};
      return std::nullopt;
    case E::Fail:
      if (state == S::Running) return JobStep{S::Failed};
      return std::nullopt;
    case E::Finish:
      if (state == S::Running) return leave;
      return std::nullopt;
    case E::Restart:
      // Restart never refuses: Running waits again and any other state stays, e.g. Paused stays
      // Paused.
      return JobStep{state == S::Running ? S::Waiting : state};
  }
  return std::nullopt;
}

std::string_view JobStateName(JobState state) {
  switch (state) {
    case JobState::Waiting:
      return "waiting";
    case JobState::Running:
      return "running";
    case JobState::Paused:
      return "paused";
    case JobState::Failed:
      return "failed";
  }
  return "waiting";
}

std::optional<JobState> JobStateNamed(std::string_view name) {
  for (JobState state :
       {JobState::Waiting, JobState::Running, JobState::Paused, JobState::Failed}) {
    if (JobStateName(state) == name) return state;
  }
  return std::nullopt;
}

}  // namespace zorva
