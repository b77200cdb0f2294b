#include "lessons/lesson_playback.h"

#include <algorithm>

#include "core/conversions.h"
#include "core/cp936.h"
#include "family/daily_limit.h"
#include "lessons/catalogue_rules.h"
#include "lessons/entry_table.h"
#include "lessons/learner_history.h"
#include "net/service_requests.h"

namespace zorva {

namespace {

using Kind = PlaybackCommand::Kind;

constexpr char kLessonType[] = "lesson";
// Still ticks before the button row hides, and ticks a page stands stopped
// at its last frame before it counts as over.
constexpr int kIdleTicksBeforeHiding = 3;
constexpr int kEndTicks = 4;

Text Cn(const char* utf8) { return FromUtf8(utf8); }

PlaybackCommand Command(Kind kind, Text text = {}) {
  PlaybackCommand command;
  command.kind = kind;
  command.text = std::move(text);
  return command;
}

PlaybackCommand ButtonRow(bool show) {
  PlaybackCommand command = Command(Kind::ShowButtonRow);
  command.yes = show;
  return command;
}

}  // namespace

LessonPlayback::LessonPlayback(const EntryTable& entries, Text base)
    : m_entries(entries), m_base(std::move(base)) {}

Text LessonPlayback::LessonDir() const {
  if (m_nLessonRow < 0 || m_nLessonRow >= m_entries.Count()) return Text();
  return m_entries.Row(m_nLessonRow).dir;
}

Text LessonPlayback::PageAddress(int row) const {
  return requests::LessonPage(m_base, LessonDir(), m_pages.Row(row).name);
}

PlaybackCommands LessonPlayback::Play(int row, Allowance allowance) {
  // Play waits while the lesson it would replace is being asked for or
  // asked about: the answer would otherwise land under the wrong lesson.
  // An item that is starting holds it too: one job file at a time.
  if (m_awaiting != Awaiting::Nothing || m_itemStarting) return {};
  if (row < 0 || row >= m_entries.Count()) return {};
  const CatalogueEntry& entry = m_entries.Row(row);
  const bool lesson = entry.type == kLessonType;
  if (!(lesson ? allowance.lessons : allowance.programs))
    return {Command(Kind::ShowMessage, TimeUsedMessage())};
  if (!lesson) {
    // A program item leaves the folder of a lesson that is playing alone:
    // the lesson's remaining pages still come from its own folder.
    m_itemStarting = true;
    PlaybackCommand start = Command(Kind::StartProgramItem, entry.fileName);
    start.caption = entry.title;
    return {std::move(start)};
  }
  if (m_canPlay && !m_canPlay(entry)) return {Command(Kind::ShowMessage, m_refusal)};
  m_state.m_nPageIndex = 0;
  m_state.m_bPaused = false;
  m_state.m_bShowNow = true;
  PlaybackCommands out = {Command(Kind::SetPauseButtonText, Cn("暂停")),
                          Command(Kind::HideTreeAndPageStore), ButtonRow(false)};
  // By its row: another entry with the same title may stand before it.
  const PlaybackCommands load = LoadLesson(row, LessonStart::PlayButton);
  out.insert(out.end(), load.begin(), load.end());
  return out;
}

PlaybackCommands LessonPlayback::ProgramItemDone() {
  m_itemStarting = false;
  return {};
}

PlaybackCommands LessonPlayback::LoadLesson(int row, LessonStart how) {
  PlaybackCommands out = {Command(Kind::SetTitle, Cn("正在读取课程内容..."))};
  if (row < 0 || row >= m_entries.Count()) {
    out.push_back(Command(Kind::ShowMessage, Cn("请选择一个课程！")));
    return out;
  }
  m_nLessonRow = row;
  m_start = how;
  m_awaiting = Awaiting::PageList;
  out.push_back(Command(Kind::FetchPageList, LessonDir()));
  return out;
}

PlaybackCommands LessonPlayback::PageListArrived(const Text& reply) {
  if (m_awaiting != Awaiting::PageList) return {};
  m_awaiting = Awaiting::Nothing;
  if (reply.IsEmpty()) {
    // Back to idle: a timer left running would go on with the previous
    // lesson's pages under this lesson's folder.
    return {Command(Kind::StopTimer), Command(Kind::SetTitle, Cn("主窗口：读取网络信息出错！")),
            ButtonRow(true)};
  }
  m_pages = ReadPageList(reply);
  // The row was checked when the list was asked for; a catalogue loaded
  // again meanwhile may be shorter, and then there is nothing to offer.
  const LessonRecord* record = nullptr;
  PlaybackCommands out;
  if (m_nLessonRow < m_entries.Count()) {
    const CatalogueEntry& entry = m_entries.Row(m_nLessonRow);
    if (m_history) record = m_history->Find(entry.dir, entry.title);
    out.push_back(Command(Kind::LessonStarted, entry.title));
  }
  const ResumeChoice choice = DecideResume(record, m_pages.Count(), m_start);
  if (!choice.ask) {
    StartAtPage(choice.page, out);
    return out;
  }
  m_awaiting = Awaiting::Answer;
  m_offeredPage = choice.page;
  const Text page = IntToText(choice.page);
  PlaybackCommand ask =
      Command(Kind::Ask, Cn("上次学到第") + page + Cn("页，是否从第") + page + Cn("页继续？"));
  ask.caption = Cn("信息");
  out.push_back(std::move(ask));
  return out;
}

PlaybackCommands LessonPlayback::Answered(bool yes) {
  if (m_awaiting != Awaiting::Answer) return {};
  m_awaiting = Awaiting::Nothing;
  PlaybackCommands out;
  StartAtPage(yes ? m_offeredPage : 1, out);
  return out;
}

void LessonPlayback::StartAtPage(int page, PlaybackCommands& out) {
  m_state.m_nPageIndex = page - 1;
  // The first page shows at the first tick, a second from now: its movie
  // is fetched meanwhile.
  PlaybackCommand first = Command(Kind::FetchAhead);
  if (m_state.m_nPageIndex < m_pages.Count())
    first.ahead.push_back(PageAddress(m_state.m_nPageIndex));
  out.push_back(std::move(first));
  out.push_back(Command(Kind::StartTimer));
  out.push_back(Command(Kind::SetTitle, Cn("开始播放......")));
}

void LessonPlayback::FollowCursor(QPoint cursor, PlaybackCommands& out) {
  if (cursor != m_state.m_ptLastCursor) {
    m_state.m_ptLastCursor = cursor;
    m_state.m_nIdleTicks = 0;
    out.push_back(ButtonRow(true));
    return;
  }
  ++m_state.m_nIdleTicks;
  if (m_state.m_nIdleTicks <= kIdleTicksBeforeHiding) return;
  if (cursor == m_state.m_ptLastClick) {
    m_state.m_nIdleTicks = 0;
  } else {
    out.push_back(ButtonRow(false));
  }
}

PlaybackCommands LessonPlayback::Tick(const TickView& now) {
  // A tick while the page list is awaited would decide on a page table that
  // is about to be replaced; one while the learner is asked where to start,
  // on a start page not yet chosen.
  if (m_awaiting != Awaiting::Nothing) return {};
  PlaybackCommands out;
  FollowCursor(now.cursor, out);
  if (m_state.m_bPaused) return out;

  if (m_state.m_bShowNow) {
    m_state.m_bShowNow = false;
    AdvancePage(true, now, out);
    return out;
  }
  if (m_state.m_nPageDelay < 0 || now.playing) return out;
  if (m_state.m_nPageDelay == 0) {
    AdvancePage(false, now, out);
    return out;
  }
  if (now.totalFrames - 1 > now.currentFrame) return out;
  if (++m_state.m_nEndTicks < kEndTicks) return out;
  m_state.m_nEndTicks = 0;
  AdvancePage(false, now, out);
  return out;
}

void LessonPlayback::AdvancePage(bool showNow, const TickView& now, PlaybackCommands& out) {
  if (m_state.m_nPageIndex >= m_pages.Count()) {
    EndOfLesson(showNow, now, out);
    return;
  }
  if (now.timeUsed) {
    // The page that played to its end was the day's last; told once
    // playback has stopped, so no tick decides again under the message.
    StopPlaying(out);
    out.push_back(Command(Kind::ShowMessage, TimeUsedMessage()));
    return;
  }
  const LessonPage& page = m_pages.Row(m_state.m_nPageIndex);
  m_state.m_nPageDelay =
      page.delay.IsEmpty() ? PlaybackState::kDefaultPageDelay : TextToInt(page.delay);
  PlaybackCommand play = Command(Kind::PlayPage, PageAddress(m_state.m_nPageIndex));
  ++m_state.m_nPageIndex;
  play.number = m_state.m_nPageIndex;
  RecordPage(false, out);
  out.push_back(Command(Kind::SetTitle, Cn("正在播放") + IntToText(m_state.m_nPageIndex)));
  out.push_back(std::move(play));
  PlaybackCommand next = Command(Kind::FetchAhead);  // fetched ahead while this page plays
  if (m_state.m_nPageIndex < m_pages.Count())
    next.ahead.push_back(PageAddress(m_state.m_nPageIndex));
  out.push_back(std::move(next));
}

void LessonPlayback::EndOfLesson(bool showNow, const TickView& now, PlaybackCommands& out) {
  RecordPage(true, out);
  out.push_back(Command(Kind::LessonFinished));
  int next = m_nLessonRow + 1;
  // Lessons that cannot play now are passed over, as if not there.
  while (m_canPlay && next < m_entries.Count() && m_entries.Row(next).type == kLessonType &&
         !m_canPlay(m_entries.Row(next)))
    ++next;
  if (!now.autoNext || m_nLessonRow < 0 || next >= m_entries.Count() ||
      !(m_entries.Row(next).type == kLessonType)) {
    StopPlaying(out);
    return;
  }
  if (now.timeUsed) {
    // The next lesson would start on time the day no longer has.
    StopPlaying(out);
    out.push_back(Command(Kind::ShowMessage, TimeUsedMessage()));
    return;
  }
  // The delay rule waits on the movie still on screen. After a page button
  // (the movie may loop or play on) or a page only a button can end, no
  // rule would ever end that wait: the next lesson starts at once.
  if (showNow || m_state.m_nPageDelay < 0) m_state.m_bShowNow = true;
  const PlaybackCommands load = LoadLesson(next, LessonStart::AutoNext);
  out.insert(out.end(), load.begin(), load.end());
}

void LessonPlayback::StopPlaying(PlaybackCommands& out) {
  out.insert(out.end(), {Command(Kind::StopTimer), ButtonRow(true),
                         Command(Kind::SetTitle, Cn("主窗口")), Command(Kind::ShowBlankPage)});
}

void LessonPlayback::RecordPage(bool ended, PlaybackCommands& out) const {
  if (m_nLessonRow < 0 || m_nLessonRow >= m_entries.Count()) return;
  const CatalogueEntry& entry = m_entries.Row(m_nLessonRow);
  PlaybackCommand record = Command(Kind::RecordPage);
  record.record = {entry.dir, entry.title, std::max(1, m_state.m_nPageIndex), ended};
  out.push_back(std::move(record));
}

bool LessonPlayback::OnAdvertisement() const {
  const int row = m_state.m_nPageIndex - 1;
  return row >= 0 && row < m_pages.Count() && IsAdvertisementPage(m_pages.Row(row).name);
}

PlaybackCommands LessonPlayback::PrevPage(QPoint cursor) {
  m_state.m_ptLastClick = cursor;
  if (m_state.m_nPageIndex <= 0 || OnAdvertisement()) return {};
  // A change is already pending: pressed twice, it still moves back once.
  if (m_state.m_bShowNow) return {};
  m_state.m_nPageIndex = std::max(0, m_state.m_nPageIndex - 2);
  m_state.m_bShowNow = true;
  return {};
}

PlaybackCommands LessonPlayback::NextPage(QPoint cursor) {
  m_state.m_ptLastClick = cursor;
  if (m_state.m_nPageIndex <= 0 || OnAdvertisement()) return {};
  m_state.m_bShowNow = true;
  return {};
}

PlaybackCommands LessonPlayback::PauseResume(QPoint cursor) {
  m_state.m_ptLastClick = cursor;
  m_state.m_bPaused = !m_state.m_bPaused;
  if (m_state.m_bPaused)
    return {Command(Kind::SetPauseButtonText, Cn("继续")), Command(Kind::StopMovie)};
  return {Command(Kind::SetPauseButtonText, Cn("暂停")), Command(Kind::PlayMovie)};
}

}  // namespace zorva
