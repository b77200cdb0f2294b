#include "lessons/learner_history.h"

#include <QDateTime>
#include <QtGlobal>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/pending_file.h"

namespace zorva {

namespace {

// Far more than a hundred lessons take: a larger file is no progress file.
constexpr std::streamoff kLargestFile = 1 << 20;

}  // namespace

LearnerHistory::LearnerHistory(Text folder) {
  if (folder.IsEmpty()) return;
  m_file = folder + "/progress.txt";
  Load();
}

void LearnerHistory::Load() {
  std::ifstream in(m_file.str(), std::ios::binary | std::ios::ate);
  if (!in) return;  // a learner's first run
  const std::streamoff size = in.tellg();
  std::optional<std::vector<LessonRecord>> lessons;
  if (size >= 0 && size <= kLargestFile) {
    in.seekg(0);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.bad()) lessons = ParseProgress(bytes);
  }
  if (lessons) {
    m_lessons = std::move(*lessons);
    return;
  }
  const Text aside = m_file + ".damaged-" +
                     QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz").toStdString();
  const bool moved = std::rename(m_file.c_str(), aside.c_str()) == 0;
  qWarning("the learner's progress file %s is damaged: %s; a fresh one is started", m_file.c_str(),
           moved ? ("set aside as " + aside.str()).c_str() : "it could not be set aside");
}

const LessonRecord* LearnerHistory::Find(const Text& dir, const Text& title) const {
  for (const LessonRecord& lesson : m_lessons) {
    if (lesson.dir == dir && lesson.title == title) return &lesson;
  }
  return nullptr;
}

void LearnerHistory::Record(const Text& dir, const Text& title, int page, bool ended) {
  LessonRecord record{dir, title, page, ended};
  if (!m_lessons.empty() && m_lessons.front() == record) return;
  std::erase_if(m_lessons, [&](const LessonRecord& lesson) {
    return lesson.dir == dir && lesson.title == title;
  });
  m_lessons.insert(m_lessons.begin(), std::move(record));
  if (m_lessons.size() > kMostLessonsKept) m_lessons.resize(kMostLessonsKept);
  if (m_file.IsEmpty()) return;
  if (!WriteFileWhole(m_file.str(), ComposeProgress(m_lessons), PendingFile::Mode::Exactly(0600))) {
    qWarning("the learner's progress file %s could not be written", m_file.c_str());
  }
}

}  // namespace zorva
