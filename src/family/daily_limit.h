#pragma once

#include <optional>

#include "core/text.h"

namespace zorva {

// A learner's daily allowance, in minutes; kNoLimit where the parent set
// none. Together, lessonsWeekday/lessonsWeekend hold for lessons and program
// items added up and the program fields are not used.
struct DailyLimit {
  static constexpr int kNoLimit = -1;

  bool together = true;
  int lessonsWeekday = kNoLimit;
  int lessonsWeekend = kNoLimit;
  int programsWeekday = kNoLimit;
  int programsWeekend = kNoLimit;
  bool operator==(const DailyLimit&) const = default;

  // Whether anything is limited at all.
  bool IsSet() const;
};

enum class Activity { Lesson, Program };

// What the decision needs to know about now.
struct LimitQuestion {
  Activity activity = Activity::Lesson;
  // About to start it ("播放" on a lesson or a program item), or it is
  // running and a second went by.
  bool starting = false;
  int lessonSeconds = 0;     // used today
  int programSeconds = 0;    // used today
  bool weekend = false;      // Saturday or Sunday
  int extraMinutes = 0;      // given with the parent PIN today
  bool noticeGiven = false;  // the notice was shown for this allowance today
  // Of lessonSeconds and programSeconds, the time both ran at once, which a
  // limit on the two together counts once.
  int bothSeconds = 0;
};

enum class LimitAnswer {
  Nothing,
  Notice,         // one minute or less is left: say so, once
  StopAtPageEnd,  // the time is used: the lesson stops when its page ends
  RefuseStart,    // the time is used: nothing new starts
};

// The seconds left of the allowance that the activity counts against,
// negative when overdrawn; nothing when it has none.
std::optional<int> SecondsLeft(const DailyLimit& limit, const LimitQuestion& question);

// The decision. Nothing changes for an activity without an allowance. A
// program item is never stopped: it runs on, and only the next start is
// refused.
LimitAnswer DecideLimit(const DailyLimit& limit, const LimitQuestion& question);

// What the learner is told when today's time is used.
Text TimeUsedMessage();

}  // namespace zorva
