#pragma once

#include <QPoint>

#include <memory>
#include <string>

#include "core/text.h"
#include "lessons/lesson_playback.h"
#include "platform/interval_timer.h"

class QWidget;

namespace zorva {

class EntryTable;
class FamilyWatch;
class Learner;
class MoviePlayer;

// What playback asks of the lesson window. The window implements it; tests
// drive playback through a plain object instead.
class PlaybackView {
 public:
  virtual ~PlaybackView() = default;

  // The nine controls of the button row across the top.
  virtual void ShowButtonRow(bool show) = 0;
  virtual void SetTitle(const Text& title) = 0;
  // The mouse cursor, in screen coordinates.
  virtual QPoint CursorPosition() const = 0;
  // The "自动播放下一课程" box.
  virtual bool AutoNextChecked() const = 0;
  // The catalogue tree and the page store make way for the lesson.
  virtual void HideTreeAndPageStore() = 0;
  // The window's blank page behind the player, shown again at the end.
  virtual void ShowBlankPage() = 0;
  virtual void SetPauseButtonText(const Text& text) = 0;
  // Owner of playback's message boxes.
  virtual QWidget* MessageOwner() = 0;
};

// Where lessons come from: the server base address and the signed-in user
// whose name and password go with every lesson request.
struct LessonSource {
  Text baseAddress;
  Text userName;
  Text password;
  // Offline: no server is asked; page lists come from the store in this
  // folder, and only its kept lessons play.
  bool offline = false;
  std::string storeFolder{};
};

// Carries out what LessonPlayback decides, for the lesson window: the page
// list request, the question and the message boxes, program items, the
// player, the window, timer 1 and the learner's record; and feeds each
// answer back as the event it is. Requests and questions run to their end
// before the next command; the events that arrive meanwhile (the password
// codec and a download pump messages) go to playback, which knows what it
// waits for. Everything runs on the user-interface thread.
class PlaybackRunner {
 public:
  static constexpr int kTickPeriodMs = 1000;

  // learner: where each page shown is recorded and where Play looks for the
  // page the learner reached; null keeps nothing and asks nothing. timer:
  // a Qt timer when none is given.
  PlaybackRunner(PlaybackView& view, MoviePlayer& player, const EntryTable& entries,
                 LessonSource source, Learner* learner, std::unique_ptr<IntervalTimer> timer);
  ~PlaybackRunner();

  // Play on the entry table row that the tree selection resolved to.
  void OnPlay(int row);
  // The learner whose lessons are recorded; null keeps nothing.
  void SetLearner(Learner* learner);
  // See LessonPlayback::SetLessonGate.
  void SetLessonGate(LessonPlayback::LessonGate canPlay, Text refusal) {
    m_playback.SetLessonGate(std::move(canPlay), std::move(refusal));
  }
  // The learner's learning record and daily limit: told of each lesson's
  // start, page, pause, end and stop and of each program item started, and
  // asked what today's time allows. Null (the default) keeps no record and
  // limits nothing.
  void SetWatch(FamilyWatch* watch) { m_watch = watch; }
  // Requests the page list of the entry table row and starts the timer. A
  // row the table does not hold is reported, and nothing is requested.
  void LoadLessonContent(int row);
  // One tick of timer 1.
  void OnTimer();
  void OnPrevPage();
  void OnNextPage();
  void OnPauseResume();

  // Timer 1; starting it again restarts it.
  void StartTimer();
  void StopTimer();
  bool IsTimerRunning() const;

  const PlaybackState& State() const { return m_playback.State(); }
  const PageTable& Pages() const { return m_playback.Pages(); }
  int LessonRow() const { return m_playback.LessonRow(); }
  Text LessonDir() const { return m_playback.LessonDir(); }
  // A lesson's page list is being asked for.
  bool RequestRunning() const { return m_playback.Waiting() == LessonPlayback::Awaiting::PageList; }

 private:
  void Run(const PlaybackCommands& commands);
  void Carry(const PlaybackCommand& command);

  PlaybackView& m_view;
  MoviePlayer& m_player;
  const LessonSource m_source;
  Learner* m_learner = nullptr;
  FamilyWatch* m_watch = nullptr;
  std::unique_ptr<IntervalTimer> m_timer;
  LessonPlayback m_playback;
};

}  // namespace zorva
