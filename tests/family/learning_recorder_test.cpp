/*
 * Replays scripted event sequences against LearningRecorder under a manual clock. Once the
 * recorder is destroyed, the test compares the per-day figures left in its record file with the
 * figures each row expects. A step is an event call, a run of one-second ticks, a wall clock jump,
 * or the program ending abruptly or in order. The table shows which time counts, on which day it
 * lands, and how much survives a kill. Two more tests check program runs, the file's permissions,
 * and that a damaged file is set aside for a fresh one.
 */
#include "family/learning_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cp936.h"
#include "family/family_clock.h"
#include "family/family_test_env.h"
#include "family/learning_record.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::ManualClock;

// 2026-03-02 (a Monday) at 10:00 local time.
constexpr int64_t kMonday = 20514;
// Local seconds at ten hours into day kMonday.
constexpr int64_t kTen = kMonday * kSecondsPerDay + 10 * 3600;

enum class Op {
  Start,
  Page,
  Pause,
  Resume,
  BoxOpen,
  BoxClose,
  Minimise,
  Restore,
  Finish,
  Stop,
  Wait,       // n seconds, a tick each second
  SetWallBy,  // the wall clock moves by n seconds, the monotonic one does not
  Kill,       // the program ends without writing anything more
  Restart,    // the program ends as usual and starts again
  ProgramStart,
  ProgramExit,
};

// Only Wait and SetWallBy read n; other steps leave it at zero.
struct Step {
  Op op;
  int64_t n = 0;
};

// Per day: lesson seconds, program seconds, lessons started, finished, pages.
struct DayFigures {
  // Compared field by field. Because both comes last, rows that give five values leave it zero.
  int lesson = 0;
  int program = 0;
  int started = 0;
  int finished = 0;
  int pages = 0;
  int both = 0;  // lessons and programs at once
  bool operator==(const DayFigures&) const = default;
};
void PrintTo(const DayFigures& d, std::ostream* os) {
  *os << "{lesson " << d.lesson << "s, program " << d.program << "s, started " << d.started
      << ", finished " << d.finished << ", pages " << d.pages << ", both " << d.both << "}";
}

// Days are keyed by day number, and the whole map is compared, so time landing on an unexpected
// day fails the row.
struct AccountingCase {
  const char* name;
  int64_t start;  // local seconds
  std::vector<Step> steps;
  std::map<int64_t, DayFigures> days;  // by day, as read back from the file
};
void PrintTo(const AccountingCase& c, std::ostream* os) { *os << c.name; }

class Accounting : public ::testing::TestWithParam<AccountingCase> {};

TEST_P(Accounting, MinutesLandOnTheirDays) {
  const AccountingCase& c = GetParam();
  const test::TempDir tempDir("zorva-family");
  const fs::path dir = tempDir.path();
  const std::string path = (dir / kRecordFileName).string();
  // The monotonic clock starts at its own fixed value, whatever c.start is, so only the wall clock
  // depends on the row.
  ManualClock clock(c.start);
  auto recorder = std::make_unique<LearningRecorder>(path, clock);
  // ProgramExit only clears this flag, and the recorder notices on its next tick, which still
  // counts its second. So 200 ticks, an exit, then 30 ticks give 201 program seconds. Beside a
  // program, the lesson gets 60 s while the program gets 60 + 60 + 1 = 121 s, of which 60 s are
  // both.
  bool programRunning = false;
  for (const Step& step : c.steps) {
    switch (step.op) {
      case Op::Start:
        recorder->OnLessonStarted(FromUtf8("认识声母"));
        break;
      case Op::Page:
        recorder->OnPagePlayed();
        break;
      case Op::Pause:
        recorder->OnPaused(true);
        break;
      case Op::Resume:
        recorder->OnPaused(false);
        break;
      case Op::BoxOpen:
        recorder->OnMessageBox(true);
        break;
      case Op::BoxClose:
        recorder->OnMessageBox(false);
        break;
      case Op::Minimise:
        recorder->OnMinimised(true);
        break;
      case Op::Restore:
        recorder->OnMinimised(false);
        break;
      case Op::Finish:
        recorder->OnLessonFinished();
        break;
      case Op::Stop:
        recorder->OnLessonStopped();
        break;
      case Op::Wait:
        // Each second advances both clocks and then ticks, so a Wait of n gives exactly n ticks.
        for (int64_t i = 0; i < step.n; ++i) {
          clock.Advance(1);
          recorder->Tick();
        }
        break;
      case Op::SetWallBy:
        // Only the wall clock jumps; the monotonic clock stays put.
        clock.SetWall(clock.LocalSeconds() + step.n);
        break;
      // The bytes on disk are saved before destruction and put back after it. That undoes what the
      // destructor wrote, leaving only what was written while running, as if the process had died.
      case Op::Kill: {
        const std::string left = test::ReadFileBytes(path);
        recorder.reset();
        test::WriteBytes(path, left);
        recorder = std::make_unique<LearningRecorder>(path, clock);
        break;
      }
      // Unlike Kill, this keeps whatever the destructor writes.
      case Op::Restart:
        recorder.reset();
        recorder = std::make_unique<LearningRecorder>(path, clock);
        break;
      case Op::ProgramStart:
        programRunning = true;
        recorder->OnProgramStarted("game.exe", [&programRunning] { return programRunning; });
        break;
      case Op::ProgramExit:
        programRunning = false;
        break;
    }
  }
  // The recorder is destroyed before reading, so its final write is in the file.
  recorder.reset();
  const auto record = ParseRecord(test::ReadFileBytes(path));
  ASSERT_TRUE(record.has_value());
  std::map<int64_t, DayFigures> seen;
  for (const LearningDay& day : record->days)
    seen[day.day] = {day.lessonSeconds,   day.programSeconds, day.lessonsStarted,
                     day.lessonsFinished, day.pagesSeen,      day.bothSeconds};
  EXPECT_EQ(seen, c.days);
}

// Paused, boxed and minimised seconds do not count: 120 + 60 = 180, 60 + 60 = 120, 60 + 30 = 90.
// Two box openings need two closings. Seconds after Finish do not count. A kill after 150 s keeps
// 120, the last minute written. After a restart, time and starts add up: 100 + 50 and 2 starts.
// After the clock goes back, all 180 s stay on Monday. Across midnight, 120 s land on Monday, then
// 180 s plus the page and the finish on the next day.
INSTANTIATE_TEST_SUITE_P(
    Recorder, Accounting,
    ::testing::Values(
        AccountingCase{"play",
                       kTen,
                       {{Op::Start}, {Op::Wait, 600}, {Op::Finish}, {Op::Wait, 100}},
                       {{kMonday, {600, 0, 1, 1, 0}}}},
        AccountingCase{"pause",
                       kTen,
                       {{Op::Start},
                        {Op::Wait, 120},
                        {Op::Pause},
                        {Op::Wait, 300},
                        {Op::Resume},
                        {Op::Wait, 60},
                        {Op::Stop}},
                       {{kMonday, {180, 0, 1, 0, 0}}}},
        AccountingCase{"message_box_over_a_box",
                       kTen,
                       {{Op::Start},
                        {Op::Wait, 60},
                        {Op::BoxOpen},
                        {Op::BoxOpen},
                        {Op::Wait, 50},
                        {Op::BoxClose},
                        {Op::Wait, 50},
                        {Op::BoxClose},
                        {Op::Wait, 60},
                        {Op::Stop}},
                       {{kMonday, {120, 0, 1, 0, 0}}}},
        AccountingCase{"minimised",
                       kTen,
                       {{Op::Start},
                        {Op::Wait, 60},
                        {Op::Minimise},
                        {Op::Wait, 500},
                        {Op::Restore},
                        {Op::Wait, 30},
                        {Op::Stop}},
                       {{kMonday, {90, 0, 1, 0, 0}}}},
        AccountingCase{"page_change",
                       kTen,
                       {{Op::Start},
                        {Op::Wait, 30},
                        {Op::Page},
                        {Op::Wait, 30},
                        {Op::Page},
                        {Op::Wait, 30},
                        {Op::Finish}},
                       {{kMonday, {90, 0, 1, 1, 2}}}},
        // Written at the start and then once a minute: the last half
        // minute is lost, no more.
        AccountingCase{"kill_loses_at_most_a_minute",
                       kTen,
                       {{Op::Start}, {Op::Wait, 150}, {Op::Kill}},
                       {{kMonday, {120, 0, 1, 0, 0}}}},
        AccountingCase{
            "restart_adds_up",
            kTen,
            {{Op::Start}, {Op::Wait, 100}, {Op::Restart}, {Op::Start}, {Op::Wait, 50}, {Op::Stop}},
            {{kMonday, {150, 0, 2, 0, 0}}}},
        // Two days back, through a restart: time still counts on Monday,
        // and nothing lands on Saturday.
        AccountingCase{"clock_set_back",
                       kTen,
                       {{Op::Start},
                        {Op::Wait, 60},
                        {Op::SetWallBy, -2 * kSecondsPerDay},
                        {Op::Wait, 60},
                        {Op::Restart},
                        {Op::Start},
                        {Op::Wait, 60},
                        {Op::Stop}},
                       {{kMonday, {180, 0, 2, 0, 0}}}},
        AccountingCase{"midnight_during_a_lesson",
                       kMonday* kSecondsPerDay + kSecondsPerDay - 120,
                       {{Op::Start}, {Op::Wait, 120}, {Op::Page}, {Op::Wait, 180}, {Op::Finish}},
                       {{kMonday, {120, 0, 1, 0, 0}}, {kMonday + 1, {180, 0, 0, 1, 1}}}},
        AccountingCase{"program_item_runs_minimised_or_not",
                       kTen,
                       {{Op::ProgramStart},
                        {Op::Minimise},
                        {Op::Wait, 200},
                        {Op::ProgramExit},
                        {Op::Wait, 30}},
                       {{kMonday, {0, 201, 0, 0, 0}}}},
        AccountingCase{"lesson_beside_a_program",
                       kTen,
                       {{Op::ProgramStart},
                        {Op::Start},
                        {Op::Wait, 60},
                        {Op::Stop},
                        {Op::Wait, 60},
                        {Op::ProgramExit},
                        {Op::Wait, 5}},
                       {{kMonday, {60, 121, 1, 0, 0, 60}}}}),
    [](const auto& row) { return std::string(row.param.name); });

// 90 s while running, plus the tick that finds the program gone, give 91 s. The run also becomes
// the last activity, at kTen + 91.
TEST(Recorder, ProgramRunsAndLastActivityAreKept) {
  const test::TempDir tempDir("zorva-family");
  const fs::path dir = tempDir.path();
  const std::string path = (dir / kRecordFileName).string();
  ManualClock clock(kTen);
  bool running = true;
  {
    LearningRecorder recorder(path, clock);
    recorder.OnProgramStarted(FromUtf8("拼图.exe"), [&running] { return running; });
    clock.Advance(90);
    recorder.Tick();
    running = false;
    clock.Advance(1);
    recorder.Tick();
  }
  const auto record = ParseRecord(test::ReadFileBytes(path));
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->programs.size(), 1u);
  EXPECT_EQ(record->programs[0].name, FromUtf8("拼图.exe"));
  EXPECT_EQ(record->programs[0].seconds, 91);
  EXPECT_EQ(record->lastWhat, FromUtf8("拼图.exe"));
  EXPECT_EQ(record->lastActivity, kTen + 91);
  // The record file is readable and writable only by its owner.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The bad date makes ParseRecord refuse the file, so the recorder starts empty. Stopping counts
// the 30 s since the start without any tick.
TEST(Recorder, DamagedFileIsSetAsideAndAFreshOneBegins) {
  const test::TempDir tempDir("zorva-family");
  const fs::path dir = tempDir.path();
  const std::string path = (dir / kRecordFileName).string();
  test::WriteBytes(path, "zorva-record 1\nday 2026-13-45 1 2 3\n");
  ManualClock clock(kTen);
  {
    LearningRecorder recorder(path, clock);
    EXPECT_TRUE(recorder.Record().days.empty());
    recorder.OnLessonStarted("a");
    clock.Advance(30);
    recorder.OnLessonStopped();
  }
  int damaged = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    damaged += entry.path().filename().string().starts_with("learning-record.damaged-");
  EXPECT_EQ(damaged, 1);
  const auto record = ParseRecord(test::ReadFileBytes(path));
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->days.size(), 1u);
  EXPECT_EQ(record->days[0].lessonSeconds, 30);
}

}  // namespace
}  // namespace zorva
