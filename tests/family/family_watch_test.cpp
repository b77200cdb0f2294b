/*
 * Drives FamilyWatch end to end in a throwaway working directory. Parent settings written to disk
 * set the limit, and a shared manual clock moves one second per Tick. Message boxes are captured
 * into a list instead of shown. The first test follows a lesson from notice to stop to refusal. It
 * checks that the refusal survives a restart and a wall clock set back, and that PIN minutes
 * reopen the day. Other tests check that a running program is left to run and that a learner
 * without a limit is only recorded.
 */
#include "family/family_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/cp936.h"
#include "family/family_files.h"
#include "family/family_test_env.h"
#include "family/learning_record.h"
#include "family/parent_settings.h"
#include "platform/learner_folder.h"
#include "platform/message_box.h"
#include "platform/program_values.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

// 2026-03-02 (a Monday) at 10:00 local time.
constexpr int64_t kMonday = 20514;
// Local seconds at ten hours into day kMonday, counted in whole days of kSecondsPerDay plus 36000.
constexpr int64_t kTen = kMonday * kSecondsPerDay + 10 * 3600;

// A clock the test moves while a watch holds it.
class SharedClock : public Clock {
 public:
  // The watch takes its clock by unique_ptr. This forwarder lets the fixture keep and move the
  // ManualClock while the watch owns only a SharedClock. The fixture's clock outlives every watch
  // a test makes.
  explicit SharedClock(test::ManualClock& clock) : m_clock(clock) {}
  int64_t MonotonicMs() const override { return m_clock.MonotonicMs(); }
  int64_t LocalSeconds() const override { return m_clock.LocalSeconds(); }

 private:
  test::ManualClock& m_clock;
};

// Looks for the notice by object name among top-level widgets, and counts it only while it is
// visible.
bool NoticeShown() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QStringLiteral("familyNotice") && widget->isVisible()) return true;
  return false;
}

void CloseNotices() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QStringLiteral("familyNotice")) widget->close();
  // Processes events after closing, so the windows are gone before the next NoticeShown check.
  QApplication::processEvents();
}

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApp("family_tests");
    m_dir = m_temp.path();
    // Running in the temporary directory makes the learner and parent folders land inside it.
    SetWorkingDirectory(m_dir.string());
    // The handler records each message as UTF-8 so a test can assert that none was shown.
    SetMessageBoxHandler([this](MessageBoxStyle, const Text& text, const Text&) {
      m_messages.push_back(ToUtf8(text));
      return true;
    });
  }
  void TearDown() override {
    // Clearing the handler keeps later tests from writing into this fixture's vector after it is
    // destroyed. Closing notices keeps one test's notice out of the next test's NoticeShown.
    SetMessageBoxHandler({});
    CloseNotices();
  }

  // Settings are keyed by the learner's folder name, and the extra minutes are filed under
  // kMonday, so they apply only while the wall clock is on that day.
  void Limit(const DailyLimit& limit, int extraToday = 0) {
    ParentSettings settings;
    settings.limits[LearnerFolderName(m_user)] = limit;
    if (extraToday) settings.AddExtra(LearnerFolderName(m_user), kMonday, extraToday);
    ASSERT_TRUE(OpenParentFolder());
    ASSERT_TRUE(WriteParentSettings(ParentSettingsPath().str(), settings));
  }
  // Each call builds a fresh watch over the same learner folder and clock, which is how the test
  // stands in for a program restart.
  std::unique_ptr<FamilyWatch> Start() {
    return std::make_unique<FamilyWatch>(m_user, OpenLearnerFolder(m_user), nullptr,
                                         std::make_unique<SharedClock>(m_clock));
  }
  void Play(FamilyWatch& watch, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      m_clock.Advance(1);
      watch.Tick();
    }
  }

  test::TempDir m_temp{"zorva-family"};
  fs::path m_dir;
  Text m_user = FromUtf8("张三");
  test::ManualClock m_clock{kTen};
  std::vector<std::string> m_messages;
};

TEST_F(Watch, NoticeThenStopThenRefusalThatARestartOrAClockSetBackKeeps) {
  // Three minutes is 180 s, so the notice comes when 120 s have been used and the stop comes at
  // 180 s.
  Limit(DailyLimit{true, 3, 3, DailyLimit::kNoLimit, DailyLimit::kNoLimit});
  auto watch = Start();
  ASSERT_FALSE(watch->RefuseStart(Activity::Lesson));
  watch->OnLessonStarted(FromUtf8("认识声母"));
  Play(*watch, 119);
  EXPECT_FALSE(NoticeShown());
  Play(*watch, 1);
  EXPECT_TRUE(NoticeShown());
  CloseNotices();
  Play(*watch, 30);
  EXPECT_FALSE(NoticeShown()) << "the notice comes once";
  EXPECT_FALSE(watch->StopAtPageEnd());
  Play(*watch, 30);
  EXPECT_TRUE(m_messages.empty());
  EXPECT_TRUE(watch->StopAtPageEnd());
  QApplication::processEvents();
  // After StopAtPageEnd turns true, processing events still shows no message box, because the
  // watch itself shows none.
  EXPECT_TRUE(m_messages.empty()) << "stopping and telling are playback's";
  watch->OnLessonStopped();
  EXPECT_TRUE(watch->RefuseStart(Activity::Lesson));
  EXPECT_TRUE(watch->RefuseStart(Activity::Program));

  // Replacing the watch must keep the used-up day; so must moving the wall clock back a day.
  watch.reset();
  watch = Start();
  EXPECT_TRUE(watch->RefuseStart(Activity::Lesson)) << "a restart gave time back";
  m_clock.SetWall(kTen - kSecondsPerDay);
  watch.reset();
  watch = Start();
  EXPECT_TRUE(watch->RefuseStart(Activity::Lesson)) << "a clock set back reopened a day";

  // 15 minutes with the PIN, and the notice again before they end.
  m_clock.SetWall(kTen + 200);
  // The wall clock goes back to kMonday so the extra minutes filed for that day count.
  // ReloadSettings reads the new file without a restart. With 180 s already used, 15 more minutes
  // end at 1080 s. Playing 840 s reaches 1020 s, one minute short, so the notice shows; 60 more
  // seconds stop the lesson.
  Limit(DailyLimit{true, 3, 3, DailyLimit::kNoLimit, DailyLimit::kNoLimit}, kExtraMinutes);
  watch->ReloadSettings();
  EXPECT_FALSE(watch->RefuseStart(Activity::Lesson));
  watch->OnLessonStarted(FromUtf8("认识韵母"));
  Play(*watch, 14 * 60);
  EXPECT_TRUE(NoticeShown());
  Play(*watch, 60);
  EXPECT_TRUE(watch->StopAtPageEnd());
}

TEST_F(Watch, AProgramItemRunsOnAndOnlyTheNextStartIsRefused) {
  // Lessons and programs are counted apart here, with one program minute on weekdays and at the
  // weekend.
  Limit(DailyLimit{false, DailyLimit::kNoLimit, DailyLimit::kNoLimit, 1, 1});
  auto watch = Start();
  ASSERT_FALSE(watch->RefuseStart(Activity::Program));
  // This process's own id always refers to a live process, so the watch sees the program still
  // running throughout.
  watch->OnProgramStarted("game.exe", ::getpid());  // this process: still running
  Play(*watch, 120);
  EXPECT_TRUE(watch->Recorder().ProgramRunning());
  EXPECT_TRUE(watch->RefuseStart(Activity::Program));
  EXPECT_FALSE(watch->RefuseStart(Activity::Lesson)) << "lessons have no limit of their own";
}

// No settings are written, so this learner has no limit at all.
TEST_F(Watch, ALearnerWithoutALimitMeetsNothing) {
  auto watch = Start();
  watch->OnLessonStarted("a");
  Play(*watch, 3 * 3600);
  EXPECT_FALSE(watch->StopAtPageEnd());
  EXPECT_FALSE(watch->RefuseStart(Activity::Lesson));
  EXPECT_FALSE(NoticeShown());
  QApplication::processEvents();
  EXPECT_TRUE(m_messages.empty());
  watch.reset();
  // The record is kept all the same.
  const LearningRecord record = ReadLearnerRecord(LearnerFolderName(m_user));
  ASSERT_EQ(record.days.size(), 1u);
  EXPECT_EQ(record.days[0].lessonSeconds, 3 * 3600);
  // The parent folder appears only when a test writes settings, so the watch itself must not
  // create it.
  EXPECT_FALSE(fs::exists(m_dir / "parent"));
}

}  // namespace
}  // namespace zorva
