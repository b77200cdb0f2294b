#pragma once

#include <vector>

#include "core/text.h"
#include "lessons/learner_progress.h"

namespace zorva {

// One learner's lessons, newest first, kept in the file progress.txt of the
// learner's folder and written whole at every change, so a program that is
// killed loses at most the change under way. A damaged file is set aside
// (renamed progress.txt.damaged-<time>, with a log line) and a fresh one
// begun. Without a folder the lessons are kept for this run only.
class LearnerHistory {
 public:
  explicit LearnerHistory(Text folder = {});

  const std::vector<LessonRecord>& Lessons() const { return m_lessons; }
  // The record of the lesson with this identity, or null.
  const LessonRecord* Find(const Text& dir, const Text& title) const;
  // The lesson goes first, with the page reached and whether it ended.
  void Record(const Text& dir, const Text& title, int page, bool ended);
  // Where the file is; empty without a folder.
  const Text& FilePath() const { return m_file; }

 private:
  void Load();

  Text m_file;
  std::vector<LessonRecord> m_lessons;
};

}  // namespace zorva
