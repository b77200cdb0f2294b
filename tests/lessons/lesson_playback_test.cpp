// Playback's decisions without a window, a player, a server or a message
// box: each row feeds a sequence of events and compares the commands each
// one returns.
#include "lessons/lesson_playback.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cp936.h"
#include "lessons/entry_table.h"
#include "lessons/learner_history.h"

namespace zorva {
namespace {

using Kind = PlaybackCommand::Kind;

constexpr char kBase[] = "http://host";

// "dir/page" for a lesson page's address.
std::string Page(const Text& url) {
  std::string s = url.str();
  const std::string prefix = std::string(kBase) + "/lesson/";
  if (s.rfind(prefix, 0) == 0) s = s.substr(prefix.size());
  const size_t at = s.find("/0010/");
  if (at != std::string::npos) s.replace(at, 6, "/");
  return s;
}

// One command as a line a table can hold.
std::string Show(const PlaybackCommand& c) {
  switch (c.kind) {
    case Kind::SetTitle:
      return "title " + ToUtf8(c.text);
    case Kind::ShowButtonRow:
      return c.yes ? "row show" : "row hide";
    case Kind::HideTreeAndPageStore:
      return "hide tree";
    case Kind::ShowBlankPage:
      return "blank";
    case Kind::SetPauseButtonText:
      return "pause text " + ToUtf8(c.text);
    case Kind::ShowMessage:
      return "message " + ToUtf8(c.text);
    case Kind::FetchPageList:
      return "fetch " + c.text.str();
    case Kind::Ask:
      return "ask " + ToUtf8(c.text) + " | " + ToUtf8(c.caption);
    case Kind::StartProgramItem:
      return "item " + c.text.str() + " " + ToUtf8(c.caption);
    case Kind::PlayPage:
      return "page " + std::to_string(c.number) + " " + Page(c.text);
    case Kind::PlayMovie:
      return "play";
    case Kind::StopMovie:
      return "stop";
    case Kind::FetchAhead: {
      std::string s = "ahead";
      for (const Text& url : c.ahead) s += " " + Page(url);
      return c.ahead.empty() ? s + " nothing" : s;
    }
    case Kind::StartTimer:
      return "timer on";
    case Kind::StopTimer:
      return "timer off";
    case Kind::RecordPage:
      return "record " + c.record.dir.str() + " " + std::to_string(c.record.page) +
             (c.record.ended ? " ended" : "");
    case Kind::LessonStarted:
      return "started " + ToUtf8(c.text);
    case Kind::LessonFinished:
      return "finished";
  }
  return "?";
}

// A page list as the lesson request answers it, from "name:delay" words
// ("name" alone: no delay given).
Text PageList(const std::string& words) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<pages>\n";
  std::istringstream in(words);
  int order = 0;
  for (std::string word; in >> word;) {
    const size_t colon = word.find(':');
    xml += "<file order=\"" + std::to_string(++order) + "\" name=\"" + word.substr(0, colon) + "\"";
    if (colon != std::string::npos) xml += " delay_time=\"" + word.substr(colon + 1) + "\"";
    xml += "/>\n";
  }
  return Text(xml + "</pages>\n");
}

// One event and the commands it must return, in order.
struct Step {
  std::string event;
  std::vector<std::string> commands;
};

struct PlaybackCase {
  PlaybackCase(const char* n, std::vector<Step> s, bool a = false, std::vector<LessonRecord> h = {})
      : name(n), steps(std::move(s)), autoNext(a), history(std::move(h)) {}
  const char* name;
  std::vector<Step> steps;
  bool autoNext;                      // "自动播放下一课程" is ticked
  std::vector<LessonRecord> history;  // the learner's, newest first; none: no history
};
void PrintTo(const PlaybackCase& c, std::ostream* os) { *os << c.name; }

// The catalogue every case plays in: two lessons, a program item, a lesson.
EntryTable Catalogue() {
  EntryTable entries;
  entries.Append({FromUtf8("一"), "one", "lesson", ""});
  entries.Append({FromUtf8("二"), "two", "lesson", ""});
  entries.Append({FromUtf8("游戏"), "games", "game", "game.exe"});
  entries.Append({FromUtf8("三"), "three", "lesson", ""});
  return entries;
}

// Events: "play N" ("play N lessons-used" or "play N programs-used": today's
// time allows no lesson, no program item), "load N" (the automatic next
// lesson's way in), "list
// WORDS" (the page list arrives; "list" alone: the request failed), "yes",
// "no", "item done", "prev", "next", "pause", "tick" (the cursor still, the
// movie stopped at its last frame), "tick playing", "tick early" (stopped
// before its last frame), "tick moved" (the cursor moved); "used" after
// "tick": today's lesson time is used.
PlaybackCommands Feed(LessonPlayback& playback, const std::string& event, bool autoNext,
                      QPoint& cursor) {
  std::istringstream in(event);
  std::string verb;
  in >> verb;
  if (verb == "play" || verb == "load") {
    int row = 0;
    std::string used;
    in >> row >> used;
    if (verb == "load") return playback.LoadLesson(row, LessonStart::AutoNext);
    return playback.Play(row, {used != "lessons-used", used != "programs-used"});
  }
  if (verb == "list")
    return playback.PageListArrived(event == "list" ? Text() : PageList(event.substr(5)));
  if (verb == "yes" || verb == "no") return playback.Answered(verb == "yes");
  if (verb == "item") return playback.ProgramItemDone();
  if (verb == "prev") return playback.PrevPage(cursor);
  if (verb == "next") return playback.NextPage(cursor);
  if (verb == "pause") return playback.PauseResume(cursor);
  std::set<std::string> how;
  for (std::string word; in >> word;) how.insert(word);
  if (how.count("moved")) cursor += QPoint(1, 0);
  TickView now{cursor,
               autoNext,
               how.count("playing") > 0,
               24,
               how.count("early") ? 5 : 23,
               how.count("used") > 0};
  return playback.Tick(now);
}

class PlaybackTable : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P(PlaybackTable, ReturnsTheCommandsOfEachEvent) {
  const PlaybackCase& c = GetParam();
  const EntryTable entries = Catalogue();
  LearnerHistory history;
  for (auto it = c.history.rbegin(); it != c.history.rend(); ++it)
    history.Record(it->dir, it->title, it->page, it->ended);
  LessonPlayback playback(entries, kBase);
  if (!c.history.empty()) playback.SetHistory(&history);
  QPoint cursor(0, 0);  // where playback starts believing it
  for (const Step& step : c.steps) {
    std::vector<std::string> got;
    for (const PlaybackCommand& command : Feed(playback, step.event, c.autoNext, cursor))
      got.push_back(Show(command));
    EXPECT_EQ(got, step.commands) << "after " << step.event;
  }
}

// The steps from Play to the first page of lesson one (pages a, b, c, each
// ended at the first still tick).
const std::vector<Step> kPlayOne = {
    {"play 0",
     {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...", "fetch one"}},
    {"list a.swf:0 b.swf:0 c.swf:0",
     {"started 一", "ahead one/a.swf", "timer on", "title 开始播放......"}},
    {"tick", {"record one 1", "title 正在播放1", "page 1 one/a.swf", "ahead one/b.swf"}},
};

std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

constexpr char kTimeUsed[] = "message 今天的时间已经用完了，明天再来吧！";

const LessonRecord kOneLeftOnPage2{"one", FromUtf8("一"), 2, false};

INSTANTIATE_TEST_SUITE_P(
    Playback, PlaybackTable,
    ::testing::Values(
        PlaybackCase{
            "PlayShowsTheFirstPageAtTheFirstTick",
            Then(kPlayOne,
                 {{"tick",
                   {"record one 2", "title 正在播放2", "page 2 one/b.swf", "ahead one/c.swf"}},
                  {"tick playing", {}},
                  {"tick",
                   {"record one 3", "title 正在播放3", "page 3 one/c.swf", "ahead nothing"}}})},
        // While the page list is awaited, a tick would decide on the table
        // about to be replaced and a Play would put its pages under another
        // lesson: both do nothing. The page buttons still take a press.
        PlaybackCase{
            "TicksAndPlayWaitForThePageList",
            {{"play 0",
              {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
               "fetch one"}},
             {"tick moved", {}},
             {"play 1", {}},
             {"pause", {"pause text 继续", "stop"}},
             {"list a.swf:0",
              {"started 一", "ahead one/a.swf", "timer on", "title 开始播放......"}},
             {"tick", {"row show"}},
             {"pause", {"pause text 暂停", "play"}},
             {"tick", {"record one 1", "title 正在播放1", "page 1 one/a.swf", "ahead nothing"}}}},
        PlaybackCase{
            "AnswerYesGoesOnWhereTheLearnerLeft",
            {{"play 0",
              {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
               "fetch one"}},
             {"list a.swf:0 b.swf:0 c.swf:0",
              {"started 一", "ask 上次学到第2页，是否从第2页继续？ | 信息"}},
             {"tick", {}},
             {"play 1", {}},
             {"yes", {"ahead one/b.swf", "timer on", "title 开始播放......"}},
             {"yes", {}},
             {"tick", {"record one 2", "title 正在播放2", "page 2 one/b.swf", "ahead one/c.swf"}}},
            false,
            {kOneLeftOnPage2}},
        PlaybackCase{"AnswerNoStartsAtPageOne",
                     {{"play 0",
                       {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
                        "fetch one"}},
                      {"list a.swf:0 b.swf:0",
                       {"started 一", "ask 上次学到第2页，是否从第2页继续？ | 信息"}},
                      {"no", {"ahead one/a.swf", "timer on", "title 开始播放......"}}},
                     false,
                     {kOneLeftOnPage2}},
        // The automatic next lesson starts at page 1 without a question.
        PlaybackCase{
            "AutomaticNextLessonAsksNothing",
            {{"play 0",
              {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
               "fetch one"}},
             {"list a.swf:0",
              {"started 一", "ahead one/a.swf", "timer on", "title 开始播放......"}},
             {"tick", {"record one 1", "title 正在播放1", "page 1 one/a.swf", "ahead nothing"}},
             {"tick", {"record one 1 ended", "finished", "title 正在读取课程内容...", "fetch two"}},
             {"list b.swf:0 c.swf:0",
              {"started 二", "ahead two/b.swf", "timer on", "title 开始播放......"}},
             {"tick", {"record two 1", "title 正在播放1", "page 1 two/b.swf", "ahead two/c.swf"}}},
            true,
            {{"two", FromUtf8("二"), 2, false}}},
        // Back to idle: a timer left running would go on with the previous
        // lesson's pages under this lesson's folder.
        PlaybackCase{
            "FailedPageListStops",
            Then(kPlayOne,
                 {{"play 1",
                   {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
                    "fetch two"}},
                  {"list", {"timer off", "title 主窗口：读取网络信息出错！", "row show"}}})},
        PlaybackCase{
            "EndWithoutAutomaticNextStops",
            Then(kPlayOne,
                 {{"next", {}},
                  {"next", {}},
                  {"tick",
                   {"record one 2", "title 正在播放2", "page 2 one/b.swf", "ahead one/c.swf"}},
                  {"next", {}},
                  {"tick",
                   {"record one 3", "title 正在播放3", "page 3 one/c.swf", "ahead nothing"}},
                  {"tick",
                   {"record one 3 ended", "finished", "timer off", "row show", "title 主窗口",
                    "blank"}}})},
        // A program item holds Play until it has started; the lesson plays on.
        PlaybackCase{"ProgramItemHoldsPlayNotTheLesson",
                     Then(kPlayOne, {{"play 2", {"item game.exe 游戏"}},
                                     {"play 1", {}},
                                     {"tick",
                                      {"record one 2", "title 正在播放2", "page 2 one/b.swf",
                                       "ahead one/c.swf"}},
                                     {"item done", {}},
                                     {"play 2", {"item game.exe 游戏"}}})},
        PlaybackCase{"RowTheTableDoesNotHoldIsReported",
                     {{"load 99", {"title 正在读取课程内容...", "message 请选择一个课程！"}},
                      {"play 99", {}},
                      {"tick", {}}}},
        PlaybackCase{"AnswersNobodyAwaitsAreDropped",
                     {{"list a.swf:0", {}}, {"yes", {}}, {"item done", {}}, {"tick", {}}}},
        // Four still ticks hide the row; where a button was last pressed
        // they do not.
        PlaybackCase{"ButtonRowFollowsTheCursor",
                     {{"tick moved", {"row show"}},
                      {"tick playing", {}},
                      {"tick playing", {}},
                      {"tick playing", {}},
                      {"tick playing", {"row hide"}},
                      {"tick playing", {"row hide"}},
                      {"pause", {"pause text 继续", "stop"}},
                      {"tick playing", {}},
                      {"tick playing", {}},
                      {"tick playing", {}},
                      {"tick playing", {}},
                      {"tick playing", {}}}},
        // Only the sign of the delay counts; a positive one ends on the
        // fourth tick at the last frame, never before it.
        PlaybackCase{
            "DelayRules",
            {{"play 0",
              {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
               "fetch one"}},
             {"list a.swf:-1 b.swf:5 c.swf",
              {"started 一", "ahead one/a.swf", "timer on", "title 开始播放......"}},
             {"tick", {"record one 1", "title 正在播放1", "page 1 one/a.swf", "ahead one/b.swf"}},
             {"tick", {}},
             {"tick", {}},
             {"next", {}},
             {"tick", {"record one 2", "title 正在播放2", "page 2 one/b.swf", "ahead one/c.swf"}},
             {"tick early", {}},
             {"tick", {}},
             {"tick", {}},
             {"tick", {}},
             {"tick", {"record one 3", "title 正在播放3", "page 3 one/c.swf", "ahead nothing"}}}},
        // Today's time: a start it does not allow is refused with the
        // message, of the kind it does not allow only.
        PlaybackCase{"TimeUsedRefusesTheStart",
                     {{"play 0 lessons-used", {kTimeUsed}},
                      {"play 2 lessons-used", {"item game.exe 游戏"}},
                      {"item done", {}},
                      {"play 2 programs-used", {kTimeUsed}},
                      {"play 0 programs-used",
                       {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
                        "fetch one"}}}},
        // The page on screen plays to its end; then playback stops and
        // says why, before the next page.
        PlaybackCase{
            "TimeUsedStopsAtThePageEnd",
            {{"play 0",
              {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
               "fetch one"}},
             {"list a.swf:6 b.swf:6",
              {"started 一", "ahead one/a.swf", "timer on", "title 开始播放......"}},
             {"tick", {"record one 1", "title 正在播放1", "page 1 one/a.swf", "ahead one/b.swf"}},
             {"tick playing used", {}},
             {"tick early used", {}},
             {"tick used", {}},
             {"tick used", {}},
             {"tick used", {}},
             {"tick used", {"timer off", "row show", "title 主窗口", "blank", kTimeUsed}},
             {"play 0 lessons-used", {kTimeUsed}}}},
        // The lesson's last page counts it finished; the next lesson does
        // not start.
        PlaybackCase{
            "TimeUsedAtTheLessonsEndStartsNoNext",
            {{"play 0",
              {"pause text 暂停", "hide tree", "row hide", "title 正在读取课程内容...",
               "fetch one"}},
             {"list a.swf:0",
              {"started 一", "ahead one/a.swf", "timer on", "title 开始播放......"}},
             {"tick", {"record one 1", "title 正在播放1", "page 1 one/a.swf", "ahead nothing"}},
             {"tick used",
              {"record one 1 ended", "finished", "timer off", "row show", "title 主窗口", "blank",
               kTimeUsed}}},
            true}),
    [](const auto& row) { return std::string(row.param.name); });

// The page list answers a request made before the catalogue was loaded
// again without the lesson: nothing is looked up in rows that are gone, and
// the lesson starts at page 1 without a question.
TEST(PlaybackEvents, PageListForARowNoLongerInTheCatalogue) {
  EntryTable entries = Catalogue();
  LearnerHistory history;
  history.Record("three", FromUtf8("三"), 2, false);
  LessonPlayback playback(entries, kBase);
  playback.SetHistory(&history);
  ASSERT_EQ(playback.Play(3).back().kind, Kind::FetchPageList);
  entries.Clear();
  std::vector<std::string> got;
  for (const PlaybackCommand& command : playback.PageListArrived(PageList("a.swf:0 b.swf:0")))
    got.push_back(Show(command));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].substr(0, 6), "ahead ");
  EXPECT_EQ(got[1], "timer on");
  EXPECT_EQ(got[2], "title 开始播放......");
  EXPECT_EQ(playback.Waiting(), LessonPlayback::Awaiting::Nothing);
}

// Offline only kept lessons play: one that is not says why and starts
// nothing, and the automatic next lesson passes over it to the next kept
// one, or ends where the kept ones end.
TEST(PlaybackEvents, LessonGateRefusesAndTheNextLessonSkips) {
  EntryTable entries;
  entries.Append({FromUtf8("一"), "one", "lesson", ""});
  entries.Append({FromUtf8("二"), "two", "lesson", ""});
  entries.Append({FromUtf8("三"), "three", "lesson", ""});
  for (const bool threeKept : {true, false}) {
    SCOPED_TRACE(threeKept ? "three kept" : "only one kept");
    LessonPlayback playback(entries, kBase);
    playback.SetLessonGate(
        [threeKept](const CatalogueEntry& e) {
          return e.dir == Text("one") || (threeKept && e.dir == Text("three"));
        },
        FromUtf8("未保存"));
    const PlaybackCommands refused = playback.Play(1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(Show(refused[0]), "message 未保存");
    EXPECT_EQ(playback.Waiting(), LessonPlayback::Awaiting::Nothing);

    ASSERT_EQ(playback.Play(0).back().kind, Kind::FetchPageList);
    playback.PageListArrived(PageList("a.swf:0"));
    QPoint cursor(0, 0);
    std::string fetched;
    bool stopped = false;
    for (int tick = 0; tick < 30 && fetched.empty() && !stopped; ++tick) {
      for (const PlaybackCommand& c : Feed(playback, "tick", true, cursor)) {
        if (c.kind == Kind::FetchPageList) fetched = c.text.str();
        if (c.kind == Kind::StopTimer) stopped = true;
      }
    }
    EXPECT_EQ(fetched, threeKept ? "three" : "");
    EXPECT_EQ(stopped, !threeKept);
  }
}

}  // namespace
}  // namespace zorva
