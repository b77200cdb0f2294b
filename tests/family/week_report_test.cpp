/*
 * Tests building a Monday-to-Sunday report from a learning record and composing it as CSV. The
 * shared record covers the week of 2026-03-02 with entries just before and just after it, which
 * the report must leave out. It also holds a finished lesson whose name has a comma and quotes,
 * and a program whose name starts with an equals sign. The CSV test pins every byte: the
 * byte-order mark, CRLF line ends, minutes rounded from seconds, the quoting, and the apostrophe
 * that keeps a formula from running.
 */
#include "family/week_report.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp936.h"
#include "family/learning_record.h"

namespace zorva {
namespace {

// The day number of an ISO date, in the units LearningDay uses.
int64_t Day(const char* date) { return *ParseDate(date); }

LearningRecord Fortnight() {
  LearningRecord record;
  record.lastDay = Day("2026-03-10");
  // 18 * 3600 + 5 * 60 is 18:05, shown as the last activity time.
  record.lastActivity = Day("2026-03-10") * 86400 + 18 * 3600 + 5 * 60;
  record.lastWhat = FromUtf8("拼图");
  record.days = {{Day("2026-03-01"), 6000, 0, 9, 9, 9, 9},  // the Sunday before
                 {Day("2026-03-02"), 629, 0, 1, 1, 12, 0},
                 {Day("2026-03-04"), 30, 1200, 2, 0, 3, 2},
                 {Day("2026-03-09"), 60, 60, 1, 1, 1, 1}};  // the Monday after
  record.finished = {{Day("2026-03-01"), FromUtf8("旧课")},
                     {Day("2026-03-02"), FromUtf8("认识声母, \"第一课\"")},
                     {Day("2026-03-09"), FromUtf8("新课")}};
  record.programs = {{Day("2026-03-04"), 1200, FromUtf8("=HYPERLINK(\"x\")")}};
  return record;
}

TEST(WeekReport, TakesTheDaysFromMondayToSunday) {
  // WeekStart takes Thursday 2026-03-05 back to Monday 2026-03-02.
  const WeekReport week = BuildWeekReport(Fortnight(), WeekStart(Day("2026-03-05")));
  EXPECT_EQ(week.monday, Day("2026-03-02"));
  EXPECT_EQ(week.days[0].lessonSeconds, 629);
  // A day without an entry appears as an empty LearningDay carrying its date.
  EXPECT_EQ(week.days[1], LearningDay{Day("2026-03-03")});
  EXPECT_EQ(week.days[2].programSeconds, 1200);
  // 629 + 30 lesson seconds and 1 + 2 lessons started; the Sunday before and the Monday after add
  // nothing.
  EXPECT_EQ(week.total.lessonSeconds, 659);
  EXPECT_EQ(week.total.lessonsStarted, 3);
  ASSERT_EQ(week.finished.size(), 1u);
  EXPECT_EQ(week.programs.size(), 1u);
  // Minutes rounds to the nearest minute, a half going up: 629 s is 10.48, 29 s is under a half,
  // and 30 s is exactly one.
  EXPECT_EQ(Minutes(629), 10);
  EXPECT_EQ(Minutes(29), 0);
  EXPECT_EQ(Minutes(30), 1);
}

TEST(WeekReport, CsvOpensAsUtf8AndKeepsFormulasOut) {
  const WeekReport week = BuildWeekReport(Fortnight(), Day("2026-03-02"));
  const std::string csv = ComposeWeekCsv(week, FromUtf8("张三"));
  // Each day rounds on its own, 629 s to 10 and 30 s to 1. The lesson name is quoted for its
  // comma, with its inner quotes doubled. The program name gets a leading apostrophe and is then
  // quoted.
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF"
            "学习记录,张三,2026-03-02,2026-03-08\r\n"
            "日期,星期,课程分钟,程序分钟,开始的课程,学完的课程,看过的页,启动的程序\r\n"
            "2026-03-02,星期一,10,0,1,1,12,0\r\n"
            "2026-03-03,星期二,0,0,0,0,0,0\r\n"
            "2026-03-04,星期三,1,20,2,0,3,2\r\n"
            "2026-03-05,星期四,0,0,0,0,0,0\r\n"
            "2026-03-06,星期五,0,0,0,0,0,0\r\n"
            "2026-03-07,星期六,0,0,0,0,0,0\r\n"
            "2026-03-08,星期日,0,0,0,0,0,0\r\n"
            "合计,,11,20,3,1,15,2\r\n"
            "\r\n"
            "学完的课程,日期\r\n"
            "\"认识声母, \"\"第一课\"\"\",2026-03-02\r\n"
            "\r\n"
            "程序,日期,分钟\r\n"
            "\"'=HYPERLINK(\"\"x\"\")\",2026-03-04,20\r\n"
            "\r\n"
            "最后活动,2026-03-10 18:05,拼图\r\n");
}

}  // namespace
}  // namespace zorva
