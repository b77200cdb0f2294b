// Every state of a download job against every event, as one table: what the
// download manager may offer and what a restart does.

#include "store/queue_model.h"

#include <gtest/gtest.h>

namespace zorva {
namespace {

using S = JobState;
using E = JobEvent;

// The expected step, written out: "-" the event does not apply, "leave"
// the job leaves the queue with its partial files, "cancel" without them,
// otherwise the next state's name.
struct StepCase {
  S state;
  E event;
  const char* expected;
};

std::string Describe(const std::optional<JobStep>& step) {
  if (!step) return "-";
  if (step->leaves) return step->dropPartials ? "cancel" : "leave";
  return std::string(JobStateName(step->next));
}

const char* EventName(E event) {
  static const char* const kNames[] = {"Start",  "Pause",  "Resume", "Fail",
                                       "Finish", "Cancel", "Restart"};
  return kNames[static_cast<int>(event)];
}

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << JobStateName(c.state) << "+" << EventName(c.event);
}

class JobSteps : public testing::TestWithParam<StepCase> {};

TEST_P(JobSteps, FollowTheTable) {
  EXPECT_EQ(Describe(StepJob(GetParam().state, GetParam().event)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Queue, JobSteps,
    testing::Values(
        // state        Start      Pause     Resume     Fail      Finish   Cancel   Restart
        StepCase{S::Waiting, E::Start, "running"}, StepCase{S::Waiting, E::Pause, "paused"},
        StepCase{S::Waiting, E::Resume, "-"}, StepCase{S::Waiting, E::Fail, "-"},
        StepCase{S::Waiting, E::Finish, "-"}, StepCase{S::Waiting, E::Cancel, "cancel"},
        StepCase{S::Waiting, E::Restart, "waiting"},

        StepCase{S::Running, E::Start, "-"}, StepCase{S::Running, E::Pause, "paused"},
        StepCase{S::Running, E::Resume, "-"}, StepCase{S::Running, E::Fail, "failed"},
        StepCase{S::Running, E::Finish, "leave"}, StepCase{S::Running, E::Cancel, "cancel"},
        // A job that ran when the program ended resumes by itself.
        StepCase{S::Running, E::Restart, "waiting"},

        StepCase{S::Paused, E::Start, "-"}, StepCase{S::Paused, E::Pause, "-"},
        StepCase{S::Paused, E::Resume, "waiting"}, StepCase{S::Paused, E::Fail, "-"},
        StepCase{S::Paused, E::Finish, "-"}, StepCase{S::Paused, E::Cancel, "cancel"},
        // The user's pause outlives a restart.
        StepCase{S::Paused, E::Restart, "paused"},

        StepCase{S::Failed, E::Start, "-"}, StepCase{S::Failed, E::Pause, "-"},
        StepCase{S::Failed, E::Resume, "waiting"}, StepCase{S::Failed, E::Fail, "-"},
        StepCase{S::Failed, E::Finish, "-"}, StepCase{S::Failed, E::Cancel, "cancel"},
        // A full disk is not retried behind the user's back.
        StepCase{S::Failed, E::Restart, "failed"}),
    [](const auto& row) {
      return std::string(JobStateName(row.param.state)) + EventName(row.param.event);
    });

TEST(JobStateNames, ReadBackAndRefuseOthers) {
  for (S state : {S::Waiting, S::Running, S::Paused, S::Failed}) {
    EXPECT_EQ(JobStateNamed(JobStateName(state)), state);
  }
  EXPECT_EQ(JobStateNamed("done"), std::nullopt);
  EXPECT_EQ(JobStateNamed(""), std::nullopt);
}

}  // namespace
}  // namespace zorva
