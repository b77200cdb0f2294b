/*
 * Turns a learner's record into one week's report and writes that report as CSV text.
 * BuildWeekReport copies the record's seven days, fills any missing day with zeros, sums the days
 * into a total, and keeps the finished lessons and program runs dated in the week. ComposeWeekCsv
 * writes every row through Row, so each field, numbers included, passes through CsvField's quoting
 * and formula guard.
 */
#include "family/week_report.h"

#include <cstdio>
#include <initializer_list>

#include "core/cp936.h"
#include "family/family_clock.h"

namespace zorva {

namespace {

// Sums every counter of day into total, and leaves total's day as it is.
void AddUp(LearningDay& total, const LearningDay& day) {
  total.lessonSeconds += day.lessonSeconds;
  total.programSeconds += day.programSeconds;
  total.lessonsStarted += day.lessonsStarted;
  total.lessonsFinished += day.lessonsFinished;
  total.pagesSeen += day.pagesSeen;
  total.programsStarted += day.programsStarted;
  total.bothSeconds += day.bothSeconds;
}

std::string CsvField(const std::string& text) {
  // A leading quote keeps a spreadsheet from reading the field as a formula.
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  std::string field;
  field.reserve(text.size() + 1);
  if (formula) field.push_back('\'');
  field.append(text);
  // A field is quoted only when it holds a comma, quote, CR or LF, and each quote inside is
  // doubled: a"b becomes "a""b". A guarded =1,2 first becomes '=1,2 and is then quoted.
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

void Row(std::string& out, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out += ',';
    out += CsvField(field);
    first = false;
  }
  out += "\r\n";
}

std::string Utf8(const Text& text) { return ToUtf8(text); }
std::string Number(int64_t n) { return std::to_string(n); }

}  // namespace

int64_t WeekStart(int64_t day) { return day - Weekday(day); }

// Rounds half a minute up: 89 s gives 119/60 = 1, and 90 s gives 120/60 = 2.
int Minutes(int seconds) { return (seconds + 30) / 60; }

Text WeekdayName(int weekday) {
  static const char* const kNames[] = {"星期一", "星期二", "星期三", "星期四",
                                       "星期五", "星期六", "星期日"};
  // Folds any int into 0..6 first, so -1 gives 6 (星期日) and 8 gives 1 (星期二).
  return FromUtf8(kNames[(weekday % 7 + 7) % 7]);
}

std::string LocalTimeText(int64_t localSeconds) {
  const int64_t day = DayOf(localSeconds);
  // These are seconds since the day's start: 45000 gives 12:30, since 45000/3600 = 12 and 45000/60
  // % 60 = 30.
  const int64_t inDay = localSeconds - day * kSecondsPerDay;
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60));
  return DateText(day) + ' ' + time;
}

WeekReport BuildWeekReport(const LearningRecord& record, int64_t monday) {
  WeekReport week;
  week.monday = monday;
  week.total.day = monday;
  for (int i = 0; i < 7; ++i) {
    const LearningDay* day = record.FindDay(monday + i);
    // A day that the record lacks shows as zeros, with only its date set.
    week.days[i] = day ? *day : LearningDay{monday + i};
    AddUp(week.total, week.days[i]);
  }
  for (const FinishedLesson& lesson : record.finished)
    if (lesson.day >= monday && lesson.day < monday + 7) week.finished.push_back(lesson);
  for (const ProgramRun& run : record.programs)
    if (run.day >= monday && run.day < monday + 7) week.programs.push_back(run);
  // This comes from the whole record, so it may lie outside the week.
  week.lastActivity = record.lastActivity;
  week.lastWhat = record.lastWhat;
  return week;
}

std::string ComposeWeekCsv(const WeekReport& week, const Text& learner) {
  std::string out = "\xEF\xBB\xBF";
  Row(out, {"学习记录", Utf8(learner), DateText(week.monday), DateText(week.monday + 6)});
  Row(out, {"日期", "星期", "课程分钟", "程序分钟", "开始的课程", "学完的课程", "看过的页",
            "启动的程序"});
  for (int i = 0; i < 7; ++i) {
    const LearningDay& day = week.days[i];
    Row(out, {DateText(day.day), Utf8(WeekdayName(i)), Number(Minutes(day.lessonSeconds)),
              Number(Minutes(day.programSeconds)), Number(day.lessonsStarted),
              Number(day.lessonsFinished), Number(day.pagesSeen), Number(day.programsStarted)});
  }
  const LearningDay& total = week.total;
  // Total minutes are rounded from the summed seconds, not added up from the daily minutes: seven
  // days of 30 s each show 1 minute apiece, but their 210 s total shows 4.
  Row(out, {"合计", "", Number(Minutes(total.lessonSeconds)), Number(Minutes(total.programSeconds)),
            Number(total.lessonsStarted), Number(total.lessonsFinished), Number(total.pagesSeen),
            Number(total.programsStarted)});
  out += "\r\n";
  Row(out, {"学完的课程", "日期"});
  for (const FinishedLesson& lesson : week.finished)
    Row(out, {Utf8(lesson.title), DateText(lesson.day)});
  out += "\r\n";
  Row(out, {"程序", "日期", "分钟"});
  for (const ProgramRun& run : week.programs)
    Row(out, {Utf8(run.name), DateText(run.day), Number(Minutes(run.seconds))});
  out += "\r\n";
  // The last-activity row is written only when lastActivity is positive.
  if (week.lastActivity > 0)
    Row(out, {"最后活动", LocalTimeText(week.lastActivity), Utf8(week.lastWhat)});
  return out;
}

}  // namespace zorva
