/*
 * Drives the weekly learning report form against files in a temporary working directory. The
 * fixture writes a record for one of two learners, with one day in the current week and one in the
 * week before. It fixes a manual clock at Wednesday noon, so the form opens on the current week.
 * The tests move between weeks and learners, export the week as CSV and the chart as PNG and PDF,
 * checked by their leading bytes, and expect a CSV export into a missing folder to fail with an
 * error text.
 */
#include "family/learning_report_form.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>

#include "core/cp936.h"
#include "core/pending_file.h"
#include "family/family_files.h"
#include "family/family_test_env.h"
#include "family/learning_record.h"
#include "platform/program_values.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

// 2026-03-04, a Wednesday, at noon.
constexpr int64_t kWednesday = 20516;

class ReportWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApp("family_tests");
    m_dir = m_temp.path();
    SetWorkingDirectory(m_dir.string());
    LearningRecord record;
    record.lastDay = kWednesday;
    // A day number becomes a second count by times 86400, and noon adds 12 * 3600: the same moment
    // the clock below holds.
    record.lastActivity = kWednesday * 86400 + 12 * 3600;
    record.lastWhat = FromUtf8("认识声母");
    // Fields follow the CSV columns: day, lesson seconds, program seconds, lessons started,
    // lessons finished, pages seen, programs started. kWednesday - 9 is the Monday of the week
    // before, so each of the two weeks holds exactly one entry.
    record.days = {{kWednesday - 9, 600, 0, 1, 1, 5, 0}, {kWednesday, 1500, 300, 2, 1, 9, 1}};
    record.finished = {{kWednesday, FromUtf8("认识声母")}};
    fs::create_directories(m_dir / "learners" / "张三");
    // This learner gets a folder but no record, so showing it must give an empty week.
    fs::create_directories(m_dir / "learners" / "李四");
    ASSERT_TRUE(WriteFileWhole(LearnerRecordPath("张三").str(), ComposeRecord(record),
                               PendingFile::Mode::Exactly(0600)));
  }

  test::TempDir m_temp{"zorva-family"};
  fs::path m_dir;
  test::ManualClock m_clock{kWednesday * 86400 + 12 * 3600};
};

TEST_F(ReportWindow, ShowsTheLearnersWeekAndGoesBack) {
  learning_report_form form("张三", m_clock);
  // Weeks start on Monday, here Wednesday minus two days.
  EXPECT_EQ(form.Week().monday, kWednesday - 2);
  EXPECT_EQ(form.Week().total.lessonSeconds, 1500);
  EXPECT_EQ(form.Week().finished.size(), 1u);
  // One week back reaches the entry at kWednesday - 9 with its 600 lesson seconds.
  form.ShowWeek(form.Week().monday - 7);
  EXPECT_EQ(form.Week().total.lessonSeconds, 600);
  form.ShowLearner("李四");
  EXPECT_EQ(form.Week().total.lessonSeconds, 0);
}

TEST_F(ReportWindow, ExportsTheWeekAndTheChart) {
  learning_report_form form("张三", m_clock);
  form.resize(900, 700);
  QString error;
  const fs::path csv = m_dir / "week.csv";
  ASSERT_TRUE(form.ExportCsv(QString::fromStdString(csv.string()), &error));
  const std::string text = test::ReadFileBytes(csv);
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF学习记录,张三,2026-03-02,2026-03-08\r\n")) << text;
  // 1500 lesson seconds show as 25 minutes and 300 program seconds as 5.
  EXPECT_NE(text.find("2026-03-04,星期三,25,5,2,1,9,1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("认识声母,2026-03-04\r\n"), std::string::npos) << text;

  const fs::path png = m_dir / "week.png";
  ASSERT_TRUE(form.ExportChart(QString::fromStdString(png.string()), &error));
  EXPECT_TRUE(test::ReadFileBytes(png).starts_with("\x89PNG"));
  const fs::path pdf = m_dir / "week.pdf";
  ASSERT_TRUE(form.ExportChart(QString::fromStdString(pdf.string()), &error));
  EXPECT_TRUE(test::ReadFileBytes(pdf).starts_with("%PDF"));

  // The folder "none" is never made, so the write fails and must say why.
  EXPECT_FALSE(form.ExportCsv(QString::fromStdString((m_dir / "none" / "x.csv").string()), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace zorva
