#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace zorva {

// One local day of a learner's use of the program. Days are counted from
// 1970-01-01 (DayOf in family_clock.h).
struct LearningDay {
  int64_t day = 0;
  int lessonSeconds = 0;   // lesson playback, paused and hidden time left out
  int programSeconds = 0;  // program items running
  int lessonsStarted = 0;
  int lessonsFinished = 0;
  int pagesSeen = 0;
  int programsStarted = 0;
  // Of lessonSeconds and programSeconds, the time both counted at once: a
  // limit on the two together counts it once.
  int bothSeconds = 0;
  bool operator==(const LearningDay&) const = default;
};

// The days a record no longer keeps one by one, added up.
struct EarlierDays {
  int64_t firstDay = 0;
  int64_t lastDay = -1;  // before firstDay: there are none
  int64_t lessonSeconds = 0;
  int64_t programSeconds = 0;
  int64_t lessonsFinished = 0;
  int64_t pagesSeen = 0;
  bool operator==(const EarlierDays&) const = default;
};

// A lesson whose last page played, on the day it did.
struct FinishedLesson {
  int64_t day = 0;
  Text title;
  bool operator==(const FinishedLesson&) const = default;
};

// A program item started on day, and how long it has run so far.
struct ProgramRun {
  int64_t day = 0;
  int seconds = 0;
  Text name;
  bool operator==(const ProgramRun&) const = default;
};

// Everything kept about one learner. Days are in ascending order, one entry
// per day that saw any use; lessons and runs oldest first.
struct LearningRecord {
  // The latest day anything was counted on. Time is never counted on an
  // earlier day, whatever the wall clock says later.
  int64_t lastDay = 0;
  int64_t lastActivity = 0;  // local seconds; 0 before any activity
  Text lastWhat;             // the lesson or program item of that activity
  EarlierDays earlier;
  std::vector<LearningDay> days;
  std::vector<FinishedLesson> finished;
  std::vector<ProgramRun> programs;
  bool operator==(const LearningRecord&) const = default;

  // The day's entry, made (in its place) when missing.
  LearningDay& Day(int64_t day);
  // The day's entry, or nothing.
  const LearningDay* FindDay(int64_t day) const;
};

// Bounds that keep the file small whatever happens: older days go into the
// summary, the oldest finished lessons and program runs are dropped.
inline constexpr size_t kMostDaysKept = 400;
inline constexpr size_t kMostFinishedKept = 500;
inline constexpr size_t kMostProgramRunsKept = 500;
inline constexpr int kLongestName = 200;  // bytes of a title or program name
// More than the bounds above allow, every byte of every name escaped.
inline constexpr size_t kLargestRecordFile = 1024 * 1024;

// Brings a record within the bounds above.
void TrimRecord(LearningRecord& record);

// The record file, one item per line, fields separated by single blanks:
//   zorva-record 1
//   last <date of lastDay> <lastActivity> :<lastWhat>
//   earlier <first date> <last date> <lesson s> <program s> <finished> <pages>
//   day <date> <lesson s> <program s> <started> <finished> <pages> <programs>
//       <both s>                                   (one line)
//   done <date> :<title>
//   program <date> <seconds> :<name>
// Dates are written YYYY-MM-DD; numbers plainly (no sign, no leading zero
// except 0 itself). The "earlier" line only when days were summarised. Bytes
// below 0x21, 0x7F, "%" and ":" in a title or name are written as "%" and
// two upper-case hexadecimal digits. The record is trimmed first.
std::string ComposeRecord(const LearningRecord& record);
// The record of a file, or nothing when anything in it is not as
// ComposeRecord writes it (a damaged or hand-edited file).
std::optional<LearningRecord> ParseRecord(std::string_view file);

// "YYYY-MM-DD" of a day, and the day of such a text.
std::string DateText(int64_t day);
std::optional<int64_t> ParseDate(std::string_view text);
// 0 for Monday to 6 for Sunday.
int Weekday(int64_t day);

}  // namespace zorva
