#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace zorva {

class EntryTable;

// A lesson a learner played, by its catalogue identity (folder and title,
// so a reordered catalogue still finds it), the page reached (from 1) and
// whether the lesson ran to its end.
struct LessonRecord {
  Text dir;
  Text title;
  int page = 1;
  bool ended = false;
  bool operator==(const LessonRecord&) const = default;
};

// The most lessons a progress file keeps; the oldest go first.
inline constexpr size_t kMostLessonsKept = 100;
// The largest progress file, written or read: far more than a hundred
// lessons take. The oldest lessons go first when the file would be larger.
inline constexpr size_t kLargestProgressFile = 1 << 20;

// The progress file: a first line "zorva-progress 1", then one line per
// lesson, newest first: the page, "0" or "1" for ended, then ":" and the
// folder, ":" and the title, separated by single blanks. Bytes below 0x21,
// 0x7F, "%" and ":" in the folder and title are written as "%" and two
// upper-case hexadecimal digits.
std::string ComposeProgress(const std::vector<LessonRecord>& lessons);
// The lessons of a progress file, or nothing when anything in it is not as
// ComposeProgress writes it (a damaged or hand-edited file). A lesson
// listed twice counts where it stands first.
std::optional<std::vector<LessonRecord>> ParseProgress(std::string_view file);

// How a lesson came to start.
enum class LessonStart { PlayButton, RecentMenu, AutoNext };

// Where a lesson starts: page (from 1), and whether the learner is asked
// first "上次学到第N页，是否从第N页继续？" (Yes starts at page, No at page 1).
struct ResumeChoice {
  int page = 1;
  bool ask = false;
  bool operator==(const ResumeChoice&) const = default;
};

// The decision, once the lesson's page list has arrived: a lesson left on
// page N > 1 without ending, started by "播放" or the recent lessons menu,
// is offered page N. Everything else starts at page 1 without a question: no
// record, a lesson that ended, page 1, the automatic next lesson, and a
// lesson whose page list is now shorter than the page reached (it changed
// since; its old page N is another page now, or none).
ResumeChoice DecideResume(const LessonRecord* record, int pageCount, LessonStart how);

// The entry table row of the lesson with this identity, or -1 when the
// catalogue holds it no more.
int FindLessonRow(const EntryTable& entries, const Text& dir, const Text& title);

}  // namespace zorva
