#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "family/learning_record.h"

namespace zorva {

// One week of a learner's record, Monday to Sunday, as the report shows it
// and the export writes it.
struct WeekReport {
  int64_t monday = 0;
  std::array<LearningDay, 7> days{};     // each with its day set, zero when unused
  LearningDay total{};                   // the week added up (its day is monday)
  std::vector<FinishedLesson> finished;  // in the week, oldest first
  std::vector<ProgramRun> programs;      // started in the week, oldest first
  int64_t lastActivity = 0;              // of the whole record
  Text lastWhat;
};

// The Monday of day's week.
int64_t WeekStart(int64_t day);
WeekReport BuildWeekReport(const LearningRecord& record, int64_t monday);

// Whole minutes as the report shows them: seconds rounded to the nearest
// minute.
int Minutes(int seconds);
// "星期一" ... "星期日" for 0 ... 6.
Text WeekdayName(int weekday);
// "YYYY-MM-DD HH:MM" of a local time.
std::string LocalTimeText(int64_t localSeconds);

// The week as a CSV file in UTF-8 with a byte order mark, so that common
// spreadsheet programs open the Chinese intact: a row per day with minutes
// of lessons and programs and the counts, the totals, the lessons finished
// with their dates, the program items with their minutes, the last
// activity. A field that holds a separator, a quote or a line break is
// quoted; one that a spreadsheet would take for a formula gets a leading
// apostrophe.
std::string ComposeWeekCsv(const WeekReport& week, const Text& learner);

}  // namespace zorva
