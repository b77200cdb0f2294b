#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "core/text.h"
#include "family/daily_limit.h"
#include "family/family_clock.h"
#include "family/learning_recorder.h"
#include "family/parent_settings.h"

class QWidget;

namespace zorva {

// The signed-in learner's record and limit in the running client. Lesson
// playback and program items tell it what they do in one call each; it
// counts the time, watches the lesson window for message boxes and for
// being minimised, and answers whether something may start or the lesson
// must stop. It shows the notice one minute before the end itself; the
// stop and the refusal are playback's to carry out and tell. For a learner without a limit it only
// keeps the record.
class FamilyWatch : public QObject {
 public:
  static constexpr int kTickMs = 1000;

  // learnerFolder: the learner's folder (empty: the record is kept in
  // memory only); window: the lesson window, owner of the messages. The
  // system's clock unless the build for tests is given another.
  FamilyWatch(const Text& userName, const Text& learnerFolder, QWidget* window,
              std::unique_ptr<Clock> clock = {});
  ~FamilyWatch() override;

  void OnLessonStarted(const Text& title);
  void OnPagePlayed();
  // The lesson's last page has played.
  void OnLessonFinished();
  void OnLessonStopped();
  void OnPaused(bool paused);
  // A program item started as process pid (0: unknown, counted as ended
  // at the next tick).
  void OnProgramStarted(const Text& name, int64_t pid);

  // True when today's time is used and nothing of this kind may start.
  // Playback tells the learner (TimeUsedMessage).
  bool RefuseStart(Activity what);
  // True when today's lesson time is used: a lesson playing stops at the
  // end of its page. Asked at each tick of playback; playback stops and
  // tells the learner.
  bool StopAtPageEnd();

  const LearningRecorder& Recorder() const { return m_recorder; }
  // Writes the record now, for a report about to read it.
  void SaveNow() { m_recorder.Save(); }
  // Reads the parent's settings again, for settings just changed.
  void ReloadSettings();

  // The watch of the learner signed in now, or null.
  static FamilyWatch* Current();

  // The one-second tick: counts, and shows the notice when one minute is
  // left. Tests call it in place of the timer.
  void Tick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LimitQuestion Question(Activity what, bool starting) const;
  void ShowNotice();

  Text m_learner;
  std::unique_ptr<Clock> m_clock;
  LearningRecorder m_recorder;
  QPointer<QWidget> m_window;
  QTimer m_timer;
  ParentSettings m_settings;
  int m_ticksSinceReload = 0;
  // The allowance the notice was last shown for: its day and the minutes
  // given that day, so that minutes given later earn a notice of their own.
  int64_t m_noticeDay = -1;
  int m_noticeExtra = -1;
  bool m_lessonPlaying = false;
  QSet<QObject*> m_openBoxes;
};

}  // namespace zorva
