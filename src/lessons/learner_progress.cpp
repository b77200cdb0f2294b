/*
 * Writes and reads the progress file so that ParseProgress accepts exactly what ComposeProgress
 * produces, then uses the records to pick a start page and to find a lesson's row again.
 */
#include "lessons/learner_progress.h"

#include <algorithm>
#include <charconv>

#include "core/line_fields.h"
#include "lessons/entry_table.h"

namespace zorva {

namespace {

constexpr std::string_view kHeader = "zorva-progress 1\n";
constexpr int kMostPages = 1000000;
constexpr char kLessonType[] = "lesson";

// A whole number written plainly: no sign, no leading zero.
std::optional<int> ReadNumber(std::string_view digits) {
  // Seven digits at most, so from_chars cannot overflow an int. A leading zero is refused, and so
  // is "0" itself, which makes 1 the lowest page read.
  if (digits.empty() || digits.size() > 7 || digits.front() == '0') return std::nullopt;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<LessonRecord> ReadLine(std::string_view line) {
  std::string_view parts[4];
  // The first three blanks split off page, ended and folder; the rest is the title. Escaping
  // leaves no blank inside a field, e.g. "3 0 :a :b" gives page 3, not ended.
  for (int i = 0; i < 3; ++i) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    parts[i] = line.substr(0, blank);
    line.remove_prefix(blank + 1);
  }
  parts[3] = line;
  const std::optional<int> page = ReadNumber(parts[0]);
  // Pages above kMostPages are refused, matching the clamp applied when writing.
  if (!page || *page > kMostPages) return std::nullopt;
  if (parts[1] != "0" && parts[1] != "1") return std::nullopt;
  std::optional<Text> dir = ReadEscapedField(parts[2]);
  std::optional<Text> title = ReadEscapedField(parts[3]);
  if (!dir || !title) return std::nullopt;
  return LessonRecord{std::move(*dir), std::move(*title), *page, parts[1] == "1"};
}

}  // namespace

std::string ComposeProgress(const std::vector<LessonRecord>& lessons) {
  std::string out(kHeader);
  size_t kept = 0;
  for (const LessonRecord& lesson : lessons) {
    // No more than kMostLessonsKept lines are written, however many lessons are passed in.
    if (kept++ == kMostLessonsKept) break;
    // The page is clamped to 1..kMostPages: 0 is written as 1, and 2000000 as 1000000.
    out += std::to_string(lesson.page < 1 ? 1 : std::min(lesson.page, kMostPages));
    out += lesson.ended ? " 1 " : " 0 ";
    AppendNameField(out, lesson.dir.view());
    out += ' ';
    AppendNameField(out, lesson.title.view());
    out += '\n';
  }
  return out;
}

std::optional<std::vector<LessonRecord>> ParseProgress(std::string_view file) {
  if (!file.starts_with(kHeader)) return std::nullopt;
  file.remove_prefix(kHeader.size());
  std::vector<LessonRecord> lessons;
  while (!file.empty()) {
    const size_t end = file.find('\n');
    // A last line without its newline makes the whole file count as damaged.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::optional<LessonRecord> lesson = ReadLine(file.substr(0, end));
    if (!lesson) return std::nullopt;
    file.remove_prefix(end + 1);
    bool seen = false;
    // A repeated lesson must still parse, but it is dropped: the first occurrence wins.
    for (const LessonRecord& earlier : lessons) {
      seen = seen || (earlier.dir == lesson->dir && earlier.title == lesson->title);
    }
    // Lines beyond the hundredth are read and checked, then ignored rather than failing.
    if (!seen && lessons.size() < kMostLessonsKept) lessons.push_back(std::move(*lesson));
  }
  return lessons;
}

ResumeChoice DecideResume(const LessonRecord* record, int pageCount, LessonStart how) {
  if (!record || how == LessonStart::AutoNext || record->ended) return {};
  // Page 5 of a lesson now 4 pages long starts at page 1 without a question; page 5 of 8 gives {5,
  // true}.
  if (record->page <= 1 || record->page > pageCount) return {};
  return {record->page, true};
}

int FindLessonRow(const EntryTable& entries, const Text& dir, const Text& title) {
  for (int row = 0; row < entries.Count(); ++row) {
    const CatalogueEntry& entry = entries.Row(row);
    // The first row matching type, folder and title wins.
    if (entry.type == kLessonType && entry.dir == dir && entry.title == title) return row;
  }
  return -1;
}

}  // namespace zorva
