/*
 * Bundles the learner's name and folder with a LearnerHistory read from that folder; Open makes or
 * opens the folder first.
 */
#include "lessons/learner.h"

#include <algorithm>

#include "platform/learner_folder.h"

namespace zorva {

std::unique_ptr<Learner> Learner::Open(const Text& userName) {
  return std::make_unique<Learner>(userName, OpenLearnerFolder(userName));
}

Learner::Learner(Text name, Text folder)
    : m_name(std::move(name)), m_folder(std::move(folder)), m_history(m_folder) {}

Text Learner::SavedDataFile() const {
  return m_folder.IsEmpty() ? Text() : m_folder + "/movies.json";
}

std::vector<LessonRecord> Learner::RecentLessons(size_t count) const {
  const std::vector<LessonRecord>& lessons = m_history.Lessons();
  // The count is clamped to the history's size, so asking for 10 of 3 lessons copies 3, and 0
  // copies none.
  return {lessons.begin(), lessons.begin() + std::min(count, lessons.size())};
}

void Learner::RecordPage(const LessonRecord& page) {
  m_history.Record(page.dir, page.title, page.page, page.ended);
}

}  // namespace zorva
