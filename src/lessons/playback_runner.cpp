/*
 * Carries out the commands LessonPlayback returns, using the view, the movie player, the timer,
 * the learner and the family watch. Each handler gathers what playback needs, calls the matching
 * LessonPlayback event and hands the returned list to Run, which carries the commands in order.
 * Commands that need an answer (page list, question, program item) are settled synchronously
 * inside Carry. Their answer is fed back at once as a new event. With the learner or the watch
 * null, the commands that concern them do nothing.
 */
#include "lessons/playback_runner.h"

#include "family/family_watch.h"
#include "lessons/learner.h"
#include "lessons/lesson_keeping.h"
#include "lessons/program_items.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "platform/message_box.h"
#include "player/movie_player.h"

namespace zorva {

// m_playback is declared after m_source, so m_source.baseAddress has already been moved in when
// playback is built from it.
PlaybackRunner::PlaybackRunner(PlaybackView& view, MoviePlayer& player, const EntryTable& entries,
                               LessonSource source, Learner* learner,
                               std::unique_ptr<IntervalTimer> timer)
    : m_view(view),
      m_player(player),
      m_source(std::move(source)),
      m_timer(timer ? std::move(timer) : MakeQtIntervalTimer()),
      m_playback(entries, m_source.baseAddress) {
  SetLearner(learner);
}

// Stopping also reports the lesson as stopped to the watch, if one is set.
PlaybackRunner::~PlaybackRunner() { StopTimer(); }

void PlaybackRunner::SetLearner(Learner* learner) {
  m_learner = learner;
  m_playback.SetHistory(learner ? &learner->History() : nullptr);
}

void PlaybackRunner::StartTimer() {
  // Starting a running timer restarts it; each kTickPeriodMs tick calls OnTimer on this runner.
  m_timer->Start(kTickPeriodMs, [this] { OnTimer(); });
}

void PlaybackRunner::StopTimer() {
  m_timer->Stop();
  if (m_watch) m_watch->OnLessonStopped();
}

bool PlaybackRunner::IsTimerRunning() const { return m_timer->IsActive(); }

void PlaybackRunner::OnPlay(int row) {
  Allowance allowance;
  // Without a watch both allowances stay true, so the daily limit refuses nothing.
  if (m_watch) {
    allowance.lessons = !m_watch->RefuseStart(Activity::Lesson);
    allowance.programs = !m_watch->RefuseStart(Activity::Program);
  }
  Run(m_playback.Play(row, allowance));
}

void PlaybackRunner::LoadLessonContent(int row) {
  Run(m_playback.LoadLesson(row, LessonStart::AutoNext));
}

void PlaybackRunner::OnTimer() {
  // The player is asked only when playback takes the tick: one that
  // arrives while a request or a question is open changes nothing.
  if (m_playback.Waiting() != LessonPlayback::Awaiting::Nothing) return;
  // timeUsed can be true only when a watch is set and says to stop at the end of the page.
  Run(m_playback.Tick({m_view.CursorPosition(), m_view.AutoNextChecked(), m_player.IsPlaying(),
                       m_player.TotalFrames(), m_player.CurrentFrame(),
                       m_watch && m_watch->StopAtPageEnd()}));
}

void PlaybackRunner::OnPrevPage() { Run(m_playback.PrevPage(m_view.CursorPosition())); }

void PlaybackRunner::OnNextPage() { Run(m_playback.NextPage(m_view.CursorPosition())); }

void PlaybackRunner::OnPauseResume() {
  Run(m_playback.PauseResume(m_view.CursorPosition()));
  // The watch is told after Run, so it sees the paused flag as the command just left it.
  if (m_watch) m_watch->OnPaused(m_playback.State().m_bPaused);
}

void PlaybackRunner::Run(const PlaybackCommands& commands) {
  // Carry may call Run again with an answer's commands, so those are carried before the rest of
  // this list.
  for (const PlaybackCommand& command : commands) Carry(command);
}

void PlaybackRunner::Carry(const PlaybackCommand& command) {
  using Kind = PlaybackCommand::Kind;
  switch (command.kind) {
    case Kind::SetTitle:
      m_view.SetTitle(command.text);
      break;
    case Kind::ShowButtonRow:
      m_view.ShowButtonRow(command.yes);
      break;
    case Kind::HideTreeAndPageStore:
      m_view.HideTreeAndPageStore();
      break;
    case Kind::ShowBlankPage:
      m_view.ShowBlankPage();
      break;
    case Kind::SetPauseButtonText:
      m_view.SetPauseButtonText(command.text);
      break;
    case Kind::ShowMessage:
      ShowMessage(command.text, m_view.MessageOwner());
      break;
    case Kind::FetchPageList:
      // The fetch is synchronous, and its reply (empty when it could not be fetched) becomes the
      // PageListArrived event at once.
      Run(m_playback.PageListArrived(
          m_source.offline ? KeptPageList(m_source.storeFolder, command.text)
                           : FetchText(requests::Lesson(m_source.baseAddress, m_source.userName,
                                                        m_source.password, command.text))));
      break;
    case Kind::Ask:
      Run(m_playback.Answered(AskYesNo(command.text, command.caption, m_view.MessageOwner())));
      break;
    case Kind::StartProgramItem:
      // The watch counts the item's time until its process ends.
      PlayProgramItem(command.text, m_view.MessageOwner(),
                      [this, title = command.caption](const Text&, int64_t pid) {
                        if (m_watch) m_watch->OnProgramStarted(title, pid);
                      });
      Run(m_playback.ProgramItemDone());
      break;
    case Kind::PlayPage:
      m_player.LoadMovie(0, command.text);
      m_player.Play();
      if (m_watch) m_watch->OnPagePlayed();
      break;
    case Kind::PlayMovie:
      m_player.Play();
      break;
    case Kind::StopMovie:
      m_player.StopPlay();
      break;
    case Kind::FetchAhead:
      m_player.NextMovies(command.ahead);
      break;
    case Kind::StartTimer:
      StartTimer();
      break;
    case Kind::StopTimer:
      StopTimer();
      break;
    case Kind::RecordPage:
      // Without a learner the record is dropped.
      if (m_learner) m_learner->RecordPage(command.record);
      break;
    case Kind::LessonStarted:
      if (m_watch) m_watch->OnLessonStarted(command.text);
      break;
    case Kind::LessonFinished:
      if (m_watch) m_watch->OnLessonFinished();
      break;
  }
}

}  // namespace zorva
