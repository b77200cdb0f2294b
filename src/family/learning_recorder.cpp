/*
 * Carries out LearningRecorder. Each event first calls Account, which turns the monotonic
 * milliseconds since the previous call into lesson, program and both-at-once seconds on a day, and
 * only then changes the state that decides what counts next; time up to an event is therefore
 * counted under the state that held during it. Write trims the record and replaces the file whole.
 * Tick writes when a program run ends or when unsaved counts are a minute old, and the destructor
 * writes anything left unsaved.
 */
#include "family/learning_recorder.h"

#include <QtGlobal>

#include <algorithm>

#include "core/damaged_file.h"
#include "core/pending_file.h"
#include "family/family_clock.h"

namespace zorva {

namespace {

// The least time between two periodic writes while counts are unsaved.
constexpr int64_t kSaveEveryMs = 60 * 1000;

}  // namespace

LearningRecorder::LearningRecorder(std::string path, const Clock& clock)
    : m_path(std::move(path)), m_clock(clock) {
  if (!m_path.empty()) {
    const WholeFile file = ReadFileWhole(m_path, kLargestRecordFile);
    std::optional<LearningRecord> read;
    if (file.bytes) read = ParseRecord(*file.bytes);
    if (read) {
      m_record = std::move(*read);
    } else if (file.failure != WholeFile::Failure::NotOpened) {
      const std::string aside = SetAsideDamagedFile(m_path);
      qWarning("zorva: the learning record %s could not be read; set aside as %s", m_path.c_str(),
               aside.empty() ? "(not moved)" : aside.c_str());
    }
  }
  // Time before construction is never counted, since counting starts at the monotonic time taken
  // here, and lastDay is moved up to today.
  m_record.lastDay = std::max(m_record.lastDay, DayOf(m_clock.LocalSeconds()));
  m_lastMs = m_clock.MonotonicMs();
  m_lastSaveMs = m_lastMs;
}

LearningRecorder::~LearningRecorder() {
  Account();
  if (m_dirty) Write();
}

int64_t LearningRecorder::Today() const {
  return std::max(m_record.lastDay, DayOf(m_clock.LocalSeconds()));
}

bool LearningRecorder::LessonCounting() const {
  return m_lesson && !m_paused && m_boxes == 0 && !m_minimised;
}

// Remainders carry from call to call: 600 ms adds 0 s and keeps 600, a further 600 ms reaches
// 1200, adds 1 s and keeps 200.
void LearningRecorder::AddTime(int64_t day, int64_t ms, bool lesson, bool program) {
  if (ms <= 0) return;
  LearningDay& entry = m_record.Day(day);
  if (lesson) {
    m_lessonMs += ms;
    entry.lessonSeconds += static_cast<int>(m_lessonMs / 1000);
    m_lessonMs %= 1000;
  }
  if (program) {
    m_programMs += ms;
    entry.programSeconds += static_cast<int>(m_programMs / 1000);
    m_programMs %= 1000;
  }
  if (lesson && program) {
    m_bothMs += ms;
    entry.bothSeconds += static_cast<int>(m_bothMs / 1000);
    m_bothMs %= 1000;
  }
  m_dirty = true;
}

void LearningRecorder::Account() {
  const int64_t now = m_clock.MonotonicMs();
  // A monotonic clock that went back gives no elapsed time, and m_lastMs is not moved back.
  const int64_t elapsed = std::max<int64_t>(0, now - m_lastMs);
  m_lastMs = std::max(m_lastMs, now);
  const int64_t wall = m_clock.LocalSeconds();
  const int64_t wallDay = DayOf(wall);
  const bool lesson = LessonCounting();
  const bool program = !m_runs.empty();
  if (elapsed > 0 && (lesson || program)) {
    // Split only when the wall day is the one after lastDay. With lastDay D, the wall clock at
    // 00:00:30 on D+1 and 90000 ms elapsed, afterMs is min(90000, 30000), so 60000 ms go on D and
    // 30000 ms on D+1.
    if (wallDay == m_record.lastDay + 1) {
      // Midnight passed since the last count: the time before it belongs to
      // the day that ended.
      const int64_t afterMs = std::min(elapsed, (wall - wallDay * kSecondsPerDay) * 1000);
      AddTime(m_record.lastDay, elapsed - afterMs, lesson, program);
      AddTime(wallDay, afterMs, lesson, program);
    } else {
      // A clock set back gives a wallDay before lastDay, and the time still goes on lastDay.
      AddTime(std::max(wallDay, m_record.lastDay), elapsed, lesson, program);
    }
  }
  m_record.lastDay = std::max(m_record.lastDay, wallDay);
  // Each live run's seconds are recomputed from its start time; a run whose entry was trimmed away
  // falls past the list's end and is skipped.
  for (const Run& run : m_runs) {
    if (run.fromEnd >= m_record.programs.size()) continue;
    ProgramRun& entry = m_record.programs[m_record.programs.size() - 1 - run.fromEnd];
    entry.seconds = run.startSeconds + static_cast<int>((now - run.startMs) / 1000);
  }
  if (lesson || program) {
    m_record.lastActivity = wall;
    if (lesson) m_record.lastWhat = m_lessonTitle;
  }
}

void LearningRecorder::Touch(const Text& what) {
  m_record.lastActivity = m_clock.LocalSeconds();
  m_record.lastWhat = what;
  m_dirty = true;
}

void LearningRecorder::OnLessonStarted(const Text& title) {
  Account();
  m_lesson = true;
  m_paused = false;
  m_lessonTitle = title;
  ++m_record.Day(Today()).lessonsStarted;
  Touch(title);
  Write();
}

void LearningRecorder::OnPagePlayed() {
  Account();
  if (!m_lesson) return;
  ++m_record.Day(Today()).pagesSeen;
  Touch(m_lessonTitle);
}

void LearningRecorder::OnLessonFinished() {
  Account();
  if (!m_lesson) return;
  const int64_t today = Today();
  ++m_record.Day(today).lessonsFinished;
  m_record.finished.push_back(FinishedLesson{today, m_lessonTitle});
  Touch(m_lessonTitle);
  m_lesson = false;
  Write();
}

void LearningRecorder::OnLessonStopped() {
  Account();
  if (!m_lesson) return;
  m_lesson = false;
  m_paused = false;
  Write();
}

void LearningRecorder::OnPaused(bool paused) {
  Account();
  m_paused = paused;
}

void LearningRecorder::OnMessageBox(bool open) {
  Account();
  // Extra closes never take the count below zero.
  m_boxes = std::max(0, m_boxes + (open ? 1 : -1));
}

void LearningRecorder::OnMinimised(bool minimised) {
  Account();
  m_minimised = minimised;
}

void LearningRecorder::OnProgramStarted(const Text& name, StillRunning stillRunning) {
  Account();
  const int64_t today = Today();
  ++m_record.Day(today).programsStarted;
  // The new run goes at the end, so every older run is one further from the end.
  for (Run& run : m_runs) ++run.fromEnd;
  m_record.programs.push_back(ProgramRun{today, 0, name});
  m_runs.push_back(Run{0, m_clock.MonotonicMs(), 0, std::move(stillRunning)});
  Touch(name);
  Write();
}

void LearningRecorder::Tick() {
  Account();
  const size_t before = m_runs.size();
  // A run without a callback, or whose callback says it ended, is dropped; its last seconds were
  // set by Account just above.
  std::erase_if(m_runs, [](const Run& run) { return !run.stillRunning || !run.stillRunning(); });
  if (m_runs.size() != before) {
    Write();
    return;
  }
  if (m_dirty && m_lastMs - m_lastSaveMs >= kSaveEveryMs) Write();
}

void LearningRecorder::Save() {
  Account();
  Write();
}

void LearningRecorder::Write() {
  // The save time is the last counted time, the basis of the minute in Tick; trimming happens even
  // with no file to write.
  m_lastSaveMs = m_lastMs;
  m_dirty = false;
  TrimRecord(m_record);
  if (m_path.empty()) return;
  if (!WriteFileWhole(m_path, ComposeRecord(m_record), PendingFile::Mode::Exactly(0600)))
    qWarning("zorva: the learning record %s could not be written", m_path.c_str());
}

}  // namespace zorva
