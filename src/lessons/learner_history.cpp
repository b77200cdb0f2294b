/*
 * Reads progress.txt once, at construction, and keeps the lessons in memory. Each Record reorders
 * the list and writes the whole file again. Load parses it with ParseProgress and, on any failure
 * other than a file that could not be opened, sets the file aside and starts with no lessons.
 */
#include "lessons/learner_history.h"

#include <QtGlobal>

#include "core/damaged_file.h"
#include "core/pending_file.h"

namespace zorva {

LearnerHistory::LearnerHistory(Text folder) {
  if (folder.IsEmpty()) return;
  m_file = folder + "/progress.txt";
  Load();
}

void LearnerHistory::Load() {
  const WholeFile file = ReadFileWhole(m_file.str(), kLargestProgressFile);
  // Any other read failure, such as missing bytes, falls through to the damaged path below.
  if (file.failure == WholeFile::Failure::NotOpened) return;  // a learner's first run
  std::optional<std::vector<LessonRecord>> lessons;
  if (file.bytes) lessons = ParseProgress(*file.bytes);
  if (lessons) {
    m_lessons = std::move(*lessons);
    return;
  }
  const std::string aside = SetAsideDamagedFile(m_file.str());
  qWarning("the learner's progress file %s is damaged: %s; a fresh one is started", m_file.c_str(),
           aside.empty() ? "it could not be set aside" : ("set aside as " + aside).c_str());
}

const LessonRecord* LearnerHistory::Find(const Text& dir, const Text& title) const {
  for (const LessonRecord& lesson : m_lessons) {
    if (lesson.dir == dir && lesson.title == title) return &lesson;
  }
  return nullptr;
}

void LearnerHistory::Record(const Text& dir, const Text& title, int page, bool ended) {
  LessonRecord record{dir, title, page, ended};
  // Recording the same lesson, page and ending as the newest record changes nothing and writes
  // nothing.
  if (!m_lessons.empty() && m_lessons.front() == record) return;
  // The older record of the same lesson goes, so each lesson appears once.
  std::erase_if(m_lessons, [&](const LessonRecord& lesson) {
    return lesson.dir == dir && lesson.title == title;
  });
  m_lessons.insert(m_lessons.begin(), std::move(record));
  if (m_lessons.size() > kMostLessonsKept) m_lessons.resize(kMostLessonsKept);
  if (m_file.IsEmpty()) return;
  // Lessons with huge names could make a file the reader refuses: the
  // oldest go until it fits.
  std::string file = ComposeProgress(m_lessons);
  // Dropping from the end removes the oldest first; with every lesson gone, only the header is
  // left.
  while (file.size() > kLargestProgressFile && !m_lessons.empty()) {
    m_lessons.pop_back();
    file = ComposeProgress(m_lessons);
  }
  // Mode 0600 lets only the learner's account read or write the progress file.
  if (!WriteFileWhole(m_file.str(), file, PendingFile::Mode::Exactly(0600))) {
    qWarning("the learner's progress file %s could not be written", m_file.c_str());
  }
}

}  // namespace zorva
