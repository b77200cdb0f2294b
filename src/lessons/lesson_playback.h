#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"
#include "lessons/learner_progress.h"
#include "lessons/page_table.h"

namespace zorva {

class EntryTable;
struct CatalogueEntry;
class LearnerHistory;

// What playback remembers between ticks.
struct PlaybackState {
  // Delay of a page whose page list entry gives none.
  static constexpr int32_t kDefaultPageDelay = 6;

  int32_t m_nPageIndex = 0;                  // row of the page table to show next
  int32_t m_nPageDelay = kDefaultPageDelay;  // delay value of the page on screen
  int32_t m_nEndTicks = 0;                   // ticks with the movie stopped at its last frame
  int32_t m_nIdleTicks = 0;                  // ticks with the cursor not moving
  bool m_bShowNow = false;                   // show the page at m_nPageIndex at the next tick
  bool m_bPaused = false;
  QPoint m_ptLastCursor{0, 0};  // screen position seen at the previous tick
  QPoint m_ptLastClick{0, 0};   // screen position of the last page or pause press
};

// One thing playback asks of the window, the player, the network, the user
// or the learner. The caller carries commands out in order; the three that
// wait for an answer (FetchPageList, Ask, StartProgramItem) are answered
// with the matching event.
struct PlaybackCommand {
  enum class Kind {
    SetTitle,              // text
    ShowButtonRow,         // yes: show, else hide
    HideTreeAndPageStore,  // the catalogue makes way for the lesson
    ShowBlankPage,         // the window's blank page behind the player
    SetPauseButtonText,    // text
    ShowMessage,           // text
    FetchPageList,         // text: the lesson's folder; answer PageListArrived
    Ask,                   // text, caption: a yes/no question; answer Answered
    StartProgramItem,      // text: the item's file name, caption: its title; answer ProgramItemDone
    PlayPage,              // number: the page (from 1), text: its movie's address
    PlayMovie,             // the movie on screen plays on
    StopMovie,             // and stops where it is
    FetchAhead,            // ahead: the movies likely shown next
    StartTimer,            // the one-second tick, started again if running
    StopTimer,
    RecordPage,      // record: the learner reached this page, or ended there
    LessonStarted,   // text: the lesson's title; its page list arrived
    LessonFinished,  // the lesson's last page has played
  };
  Kind kind = Kind::SetTitle;
  Text text;
  Text caption;
  int number = 0;
  bool yes = false;
  std::vector<Text> ahead;
  LessonRecord record;
  bool operator==(const PlaybackCommand&) const = default;
};
using PlaybackCommands = std::vector<PlaybackCommand>;

// What the window and the player show at a tick.
struct TickView {
  QPoint cursor;          // the mouse cursor, in screen coordinates
  bool autoNext = false;  // "自动播放下一课程" is ticked
  bool playing = false;   // the player's state, as MoviePlayer reports it
  int totalFrames = 0;
  int currentFrame = 0;
  // Today's lesson time is used: the lesson stops at the end of its page.
  bool timeUsed = false;
};

// What today's time still lets start, as the learner's daily limit says.
// Everything, without a limit.
struct Allowance {
  bool lessons = true;
  bool programs = true;
};

// The lesson window's playback as a state machine with no window, player,
// network or message box in it: Play on a catalogue entry, the page list,
// the question where to go on, the one-second tick that moves from page to
// page and on to the next lesson, the page buttons and pause, and program
// items; and the daily limit: a start it does not allow is refused, and a
// lesson whose time is used stops at the end of its page, before the next
// lesson. Each event returns the commands it leads to. While it waits for the
// page list or an answer, ticks and Play do nothing; while a program item
// starts, Play does nothing and the lesson plays on.
class LessonPlayback {
 public:
  // entries: the catalogue's rows, owned by the caller. base: the server
  // base address the lesson pages come from.
  LessonPlayback(const EntryTable& entries, Text base);

  // The learner's lessons: Play offers to go on where the learner left a
  // lesson. Null (the default) offers nothing.
  void SetHistory(const LearnerHistory* history) { m_history = history; }

  // Which lessons can play now (offline: the kept ones), and what Play
  // says of one that cannot; the next lesson skips those. Empty (the
  // default): every lesson can.
  using LessonGate = std::function<bool(const CatalogueEntry&)>;
  void SetLessonGate(LessonGate canPlay, Text refusal) {
    m_canPlay = std::move(canPlay);
    m_refusal = std::move(refusal);
  }

  // Events.
  PlaybackCommands Play(int row, Allowance allowance = {});
  // Asks for the page list of the row, for a lesson that starts as how says.
  // A row the table does not hold is reported, and nothing is asked for.
  PlaybackCommands LoadLesson(int row, LessonStart how);
  // The page list's text; empty when it could not be fetched.
  PlaybackCommands PageListArrived(const Text& reply);
  PlaybackCommands Answered(bool yes);
  PlaybackCommands ProgramItemDone();
  PlaybackCommands Tick(const TickView& now);
  PlaybackCommands PrevPage(QPoint cursor);
  PlaybackCommands NextPage(QPoint cursor);
  PlaybackCommands PauseResume(QPoint cursor);

  // What an answer is awaited for.
  enum class Awaiting { Nothing, PageList, Answer };
  Awaiting Waiting() const { return m_awaiting; }

  const PlaybackState& State() const { return m_state; }
  const PageTable& Pages() const { return m_pages; }
  // The entry table row of the lesson being played, or -1 before the first.
  int LessonRow() const { return m_nLessonRow; }
  // The folder of that lesson on the server; empty before the first.
  Text LessonDir() const;

 private:
  // showNow: the page was asked for at once (Play or a page button) rather
  // than reached by the delay rule.
  void AdvancePage(bool showNow, const TickView& now, PlaybackCommands& out);
  void EndOfLesson(bool showNow, const TickView& now, PlaybackCommands& out);
  // Playback back to idle, the catalogue's page behind the button row.
  static void StopPlaying(PlaybackCommands& out);
  void StartAtPage(int page, PlaybackCommands& out);
  void RecordPage(bool ended, PlaybackCommands& out) const;
  // Shows or hides the button row as the cursor moves or rests.
  void FollowCursor(QPoint cursor, PlaybackCommands& out);
  Text PageAddress(int row) const;
  // The file name of the page on screen says it is an advertisement, which
  // the page buttons cannot leave.
  bool OnAdvertisement() const;

  const EntryTable& m_entries;
  const Text m_base;
  const LearnerHistory* m_history = nullptr;
  LessonGate m_canPlay;
  Text m_refusal;
  PlaybackState m_state;
  PageTable m_pages;
  // The entry table row of the lesson being played (its folder is that
  // row's dir), or -1.
  int m_nLessonRow = -1;
  LessonStart m_start = LessonStart::AutoNext;  // how the lesson being loaded started
  int m_offeredPage = 1;                        // the page the open question offers
  Awaiting m_awaiting = Awaiting::Nothing;
  // A program item was started and has not reported back; apart from
  // m_awaiting, because the lesson plays on (and may ask for its next
  // lesson's page list) meanwhile.
  bool m_itemStarting = false;
};

}  // namespace zorva
