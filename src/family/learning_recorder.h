#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "family/learning_record.h"

namespace zorva {

class Clock;

// Keeps a learner's record as things happen: lesson playback and program
// items report what they do, and the recorder counts the time by the
// monotonic clock and puts it on the day the wall clock names, never on a
// day before the latest one counted (a clock set back reopens nothing).
//
// Lesson time counts while a lesson is playing and neither paused, nor
// behind a message box, nor minimised. Program time counts while any
// program item started here still runs. The file is written whole at each
// lesson's start and end, each program start, and otherwise at most once a
// minute while time is being counted, so a killed program loses at most
// the last minute.
class LearningRecorder {
 public:
  // Whether a program item still runs; asked at each tick.
  using StillRunning = std::function<bool()>;

  // Reads the record at path (empty: kept in memory only). A file that
  // cannot be read as a record is set aside and a fresh record begins.
  LearningRecorder(std::string path, const Clock& clock);
  ~LearningRecorder();
  LearningRecorder(const LearningRecorder&) = delete;
  LearningRecorder& operator=(const LearningRecorder&) = delete;

  void OnLessonStarted(const Text& title);
  void OnPagePlayed();
  // The lesson's last page has played.
  void OnLessonFinished();
  // Playback stopped before the lesson's end (or after it).
  void OnLessonStopped();
  void OnPaused(bool paused);
  // A message box opened or closed; boxes may stand over each other.
  void OnMessageBox(bool open);
  void OnMinimised(bool minimised);
  void OnProgramStarted(const Text& name, StillRunning stillRunning);

  // Counts the time since the last event or tick and writes the file when
  // its minute is up. The lesson window calls it once a second.
  void Tick();
  // Counts up to now and writes the file.
  void Save();

  // The record as of now (counted up to the last event or tick).
  const LearningRecord& Record() const { return m_record; }
  // The day time counts on now.
  int64_t Today() const;
  bool LessonCounting() const;
  bool ProgramRunning() const { return !m_runs.empty(); }
  bool Minimised() const { return m_minimised; }

 private:
  struct Run {
    size_t fromEnd;  // its place in m_record.programs, counted from the end
    int64_t startMs;
    int startSeconds;
    StillRunning stillRunning;
  };

  // Counts the time since the last call on the days it fell on.
  void Account();
  void AddTime(int64_t day, int64_t ms, bool lesson, bool program);
  void Touch(const Text& what);
  void Write();

  std::string m_path;
  const Clock& m_clock;
  LearningRecord m_record;
  int64_t m_lastMs;
  int64_t m_lastSaveMs;
  // Milliseconds counted but not yet a whole second, lessons and programs.
  int64_t m_lessonMs = 0;
  int64_t m_programMs = 0;
  int64_t m_bothMs = 0;
  bool m_lesson = false;
  bool m_paused = false;
  int m_boxes = 0;
  bool m_minimised = false;
  Text m_lessonTitle;
  bool m_dirty = false;
  std::vector<Run> m_runs;
};

// The record file's name in a learner's folder.
inline constexpr char kRecordFileName[] = "learning-record";

}  // namespace zorva
