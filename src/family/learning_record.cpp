/*
 * Turns a learner's LearningRecord into the line-based record file and back, and keeps a record
 * within the bounds declared beside it. ComposeRecord trims a copy with TrimRecord and writes the
 * header, the "last" line, an optional "earlier" summary, then the day, done and program lines in
 * that order. ParseRecord reads the lines back with a stage counter that accepts only that order,
 * and only the field counts and ranges ComposeRecord can produce; it refuses the whole file at the
 * first line that differs. Day numbers are converted with std::chrono calendar types and are kept
 * within kLastDay, so every date prints with a four-digit year.
 */
#include "family/learning_record.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "core/line_fields.h"

namespace zorva {

namespace {

// ParseRecord refuses any file that does not begin with exactly these bytes, newline included.
constexpr std::string_view kHeader = "zorva-record 1\n";
// 1970-01-01 to 9999-12-31: four-digit years only.
constexpr int64_t kLastDay = 2932896;
// More than a day holds: whatever a number field was, it stays readable.
constexpr int64_t kLargestCount = 10000000;
// Upper bound for the summed EarlierDays totals, which are int64_t because they add up many days.
constexpr int64_t kLargestTotal = 1000000000000000;

// A name cut to kLongestName bytes without splitting a two-byte character.
Text Shortened(const Text& name) {
  // A name within the limit is returned unchanged.
  if (name.GetLength() <= kLongestName) return name;
  int cut = kLongestName;
  while (cut > 0 && !Text::IsCharBoundary(name.view(), static_cast<size_t>(cut))) --cut;
  return name.Left(cut);
}

// Negative counts become 0 and larger ones become kLargestCount, so every count fits an int and
// passes ParseRecord's range check.
int Bounded(int value) { return static_cast<int>(std::clamp<int64_t>(value, 0, kLargestCount)); }

int64_t BoundedDay(int64_t day) { return std::clamp<int64_t>(day, 0, kLastDay); }

// A blank before each number gives the single-blank separation of the file format; values reach
// here already trimmed, so no minus sign is written.
void Append(std::string& out, int64_t number) {
  out += ' ';
  out += std::to_string(number);
}

}  // namespace

// Binary search on the ascending days; a missing day is inserted at its sorted place, so the order
// holds. The returned reference is valid only until the next insertion into days.
LearningDay& LearningRecord::Day(int64_t day) {
  auto place =
      std::lower_bound(days.begin(), days.end(), day,
                       [](const LearningDay& d, int64_t wanted) { return d.day < wanted; });
  if (place == days.end() || place->day != day) place = days.insert(place, LearningDay{day});
  return *place;
}

// The same search as Day, without inserting, so a report can ask about any day without changing
// the record.
const LearningDay* LearningRecord::FindDay(int64_t day) const {
  const auto place =
      std::lower_bound(days.begin(), days.end(), day,
                       [](const LearningDay& d, int64_t wanted) { return d.day < wanted; });
  return place != days.end() && place->day == day ? &*place : nullptr;
}

std::string DateText(int64_t day) {
  using namespace std::chrono;
  // The day is clamped first, so any input formats as a valid date; day 0 gives "1970-01-01".
  const year_month_day date{sys_days{days{BoundedDay(day)}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<int64_t> ParseDate(std::string_view text) {
  using namespace std::chrono;
  // Only the exact "YYYY-MM-DD" shape is accepted, with the dashes at positions 4 and 7.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::string_view pieces[3] = {text.substr(0, 4), text.substr(5, 2), text.substr(8, 2)};
  for (int i = 0; i < 3; ++i) {
    // Digits only, so signs and blanks are refused; at most four digits always fit an int.
    if (pieces[i].find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::from_chars(pieces[i].data(), pieces[i].data() + pieces[i].size(), parts[i]);
  }
  const year_month_day date{year{parts[0]}, month{static_cast<unsigned>(parts[1])},
                            day{static_cast<unsigned>(parts[2])}};
  // ok() refuses impossible dates such as month 13 or 2023-02-30.
  if (!date.ok()) return std::nullopt;
  const int64_t number = sys_days{date}.time_since_epoch().count();
  // Years before 1970 give a negative day and are refused, as is anything past kLastDay.
  if (number < 0 || number > kLastDay) return std::nullopt;
  return number;
}

int Weekday(int64_t day) {
  using namespace std::chrono;
  // iso_encoding runs from 1 for Monday to 7 for Sunday; day 0, 1970-01-01, a Thursday, gives 4 -
  // 1 = 3.
  return static_cast<int>(weekday{sys_days{days{day}}}.iso_encoding()) - 1;
}

void TrimRecord(LearningRecord& record) {
  record.lastDay = BoundedDay(record.lastDay);
  // The activity time is kept within the last second of kLastDay.
  record.lastActivity = std::clamp<int64_t>(record.lastActivity, 0, (kLastDay + 1) * 86400 - 1);
  record.lastWhat = Shortened(record.lastWhat);
  std::vector<LearningDay> days;
  for (LearningDay day : record.days) {
    day.day = BoundedDay(day.day);
    // Days must stay strictly ascending after clamping, so a repeated or earlier day is dropped
    // and the first entry for a day wins.
    if (!days.empty() && day.day <= days.back().day) continue;  // out of order: not kept
    for (int* field :
         {&day.lessonSeconds, &day.programSeconds, &day.lessonsStarted, &day.lessonsFinished,
          &day.pagesSeen, &day.programsStarted, &day.bothSeconds})
      *field = Bounded(*field);
    days.push_back(day);
  }
  // lastDay is never earlier than the newest kept day.
  record.lastDay = std::max(record.lastDay, days.empty() ? 0 : days.back().day);
  EarlierDays& earlier = record.earlier;
  const bool hadEarlier = earlier.lastDay >= earlier.firstDay;
  // The oldest days fold into the summary until kMostDaysKept remain; 402 days move two. Only
  // lesson and program seconds, finished lessons and pages are summed; started counts and
  // bothSeconds of folded days are not kept.
  while (days.size() > kMostDaysKept) {
    const LearningDay& old = days.front();
    // The first folded day opens an empty summary at itself.
    if (earlier.lastDay < earlier.firstDay) earlier = EarlierDays{old.day, old.day};
    earlier.lastDay = old.day;
    earlier.lessonSeconds += old.lessonSeconds;
    earlier.programSeconds += old.programSeconds;
    earlier.lessonsFinished += old.lessonsFinished;
    earlier.pagesSeen += old.pagesSeen;
    days.erase(days.begin());
  }
  record.days = std::move(days);
  if (earlier.lastDay >= earlier.firstDay || hadEarlier) {
    earlier.firstDay = BoundedDay(earlier.firstDay);
    // lastDay is clamped to no earlier than firstDay, so a summary that exists stays non-empty.
    earlier.lastDay = std::clamp<int64_t>(earlier.lastDay, earlier.firstDay, kLastDay);
    for (int64_t* total : {&earlier.lessonSeconds, &earlier.programSeconds,
                           &earlier.lessonsFinished, &earlier.pagesSeen})
      *total = std::clamp<int64_t>(*total, 0, kLargestTotal);
  } else {
    // A summary that was empty before and after folding is reset to the default empty one.
    earlier = EarlierDays{};
  }
  // The newest entries are at the back, so trimming erases from the front; 503 finished lessons
  // lose their first 3.
  if (record.finished.size() > kMostFinishedKept)
    record.finished.erase(record.finished.begin(),
                          record.finished.end() - static_cast<ptrdiff_t>(kMostFinishedKept));
  if (record.programs.size() > kMostProgramRunsKept)
    record.programs.erase(record.programs.begin(),
                          record.programs.end() - static_cast<ptrdiff_t>(kMostProgramRunsKept));
  for (FinishedLesson& lesson : record.finished) {
    lesson.day = BoundedDay(lesson.day);
    lesson.title = Shortened(lesson.title);
  }
  for (ProgramRun& run : record.programs) {
    run.day = BoundedDay(run.day);
    run.seconds = Bounded(run.seconds);
    run.name = Shortened(run.name);
  }
}

// Trims a copy, so the caller's record is unchanged, and the output stays within the counts and
// sizes ParseRecord accepts.
std::string ComposeRecord(const LearningRecord& original) {
  LearningRecord record = original;
  TrimRecord(record);
  std::string out(kHeader);
  out += "last " + DateText(record.lastDay);
  Append(out, record.lastActivity);
  out += ' ';
  AppendNameField(out, record.lastWhat.view());
  out += '\n';
  const EarlierDays& earlier = record.earlier;
  // The "earlier" line is written only for a non-empty summary.
  if (earlier.lastDay >= earlier.firstDay) {
    out += "earlier " + DateText(earlier.firstDay) + ' ' + DateText(earlier.lastDay);
    for (int64_t total : {earlier.lessonSeconds, earlier.programSeconds, earlier.lessonsFinished,
                          earlier.pagesSeen})
      Append(out, total);
    out += '\n';
  }
  for (const LearningDay& day : record.days) {
    out += "day " + DateText(day.day);
    for (int field : {day.lessonSeconds, day.programSeconds, day.lessonsStarted,
                      day.lessonsFinished, day.pagesSeen, day.programsStarted, day.bothSeconds})
      Append(out, field);
    out += '\n';
  }
  for (const FinishedLesson& lesson : record.finished) {
    out += "done " + DateText(lesson.day) + ' ';
    AppendNameField(out, lesson.title.view());
    out += '\n';
  }
  for (const ProgramRun& run : record.programs) {
    out += "program " + DateText(run.day);
    Append(out, run.seconds);
    out += ' ';
    AppendNameField(out, run.name.view());
    out += '\n';
  }
  return out;
}

std::optional<LearningRecord> ParseRecord(std::string_view file) {
  // The size limit is checked before anything is read.
  if (file.size() > kLargestRecordFile || !file.starts_with(kHeader)) return std::nullopt;
  file.remove_prefix(kHeader.size());
  LearningRecord record;
  bool seenLast = false;
  bool seenEarlier = false;
  // The kinds of line come in the order ComposeRecord writes them.
  int stage = 0;
  while (!file.empty()) {
    const size_t end = file.find('\n');
    // Every line, the final one included, must end in a newline.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::vector<std::string_view> parts = SplitFields(file.substr(0, end));
    file.remove_prefix(end + 1);
    const std::string_view kind = parts.front();
    // "last" is accepted only as the first line after the header, and only once.
    if (kind == "last" && parts.size() == 4 && stage == 0) {
      const auto day = ParseDate(parts[1]);
      const auto when = ReadPlainNumber(parts[2], (kLastDay + 1) * 86400 - 1);
      auto what = ReadNameField(parts[3], kLongestName);
      if (!day || !when || !what) return std::nullopt;
      record.lastDay = *day;
      record.lastActivity = *when;
      record.lastWhat = std::move(*what);
      seenLast = true;
      stage = 1;
    } else if (kind == "earlier" && parts.size() == 7 && stage == 1 && !seenEarlier) {
      const auto first = ParseDate(parts[1]);
      const auto last = ParseDate(parts[2]);
      if (!first || !last || *last < *first) return std::nullopt;
      int64_t totals[4];
      for (int i = 0; i < 4; ++i) {
        const auto total = ReadPlainNumber(parts[3 + i], kLargestTotal);
        if (!total) return std::nullopt;
        totals[i] = *total;
      }
      record.earlier = EarlierDays{*first, *last, totals[0], totals[1], totals[2], totals[3]};
      seenEarlier = true;
    } else if (kind == "day" && parts.size() == 9 && stage >= 1 && stage <= 2) {
      const auto date = ParseDate(parts[1]);
      // A day after lastDay is refused, and so is a day not after the previous day or the
      // summary's end: with a summary ending 2024-01-10, a first day line of 2024-01-10 fails.
      if (!date || *date > record.lastDay) return std::nullopt;
      if (!record.days.empty() ? *date <= record.days.back().day
                               : seenEarlier && *date <= record.earlier.lastDay)
        return std::nullopt;
      // ComposeRecord never writes more than kMostDaysKept day lines, so one more fails the file.
      if (record.days.size() == kMostDaysKept) return std::nullopt;
      int fields[7];
      for (int i = 0; i < 7; ++i) {
        const auto field = ReadPlainNumber(parts[2 + i], kLargestCount);
        if (!field) return std::nullopt;
        fields[i] = static_cast<int>(*field);
      }
      record.days.push_back(LearningDay{*date, fields[0], fields[1], fields[2], fields[3],
                                        fields[4], fields[5], fields[6]});
      stage = 2;
    } else if (kind == "done" && parts.size() == 3 && stage >= 1 && stage <= 3) {
      const auto date = ParseDate(parts[1]);
      auto title = ReadNameField(parts[2], kLongestName);
      if (!date || !title || record.finished.size() == kMostFinishedKept) return std::nullopt;
      record.finished.push_back(FinishedLesson{*date, std::move(*title)});
      stage = 3;
    } else if (kind == "program" && parts.size() == 4 && stage >= 1) {
      const auto date = ParseDate(parts[1]);
      const auto seconds = ReadPlainNumber(parts[2], kLargestCount);
      auto name = ReadNameField(parts[3], kLongestName);
      if (!date || !seconds || !name || record.programs.size() == kMostProgramRunsKept)
        return std::nullopt;
      record.programs.push_back(ProgramRun{*date, static_cast<int>(*seconds), std::move(*name)});
      stage = 4;
    } else {
      return std::nullopt;
    }
  }
  // A file holding only the header has no "last" line and is refused.
  if (!seenLast) return std::nullopt;
  return record;
}

}  // namespace zorva
