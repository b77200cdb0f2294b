/*
 * Checks DecideLimit, the pure rule that turns a learner's DailyLimit and one moment's usage into
 * Nothing, Notice, StopAtPageEnd or RefuseStart. A table of named cases, built through Running and
 * Starting, probes each threshold to the second. The cases cover weekday and weekend allowances,
 * PIN extra minutes, a notice already given, and lessons and programs sharing one allowance or
 * having their own. A separate test pins when DailyLimit::IsSet reports a limit at all.
 */
#include "family/daily_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva {
namespace {

// A short name for the "no allowance" marker, so rows stay readable.
constexpr int kNone = DailyLimit::kNoLimit;
using A = LimitAnswer;

struct LimitCase {
  const char* name;
  DailyLimit limit;
  LimitQuestion question;
  LimitAnswer answer;
};
// Lets gtest name a failing row by its label.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitDecision : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitDecision, Answers) {
  EXPECT_EQ(DecideLimit(GetParam().limit, GetParam().question), GetParam().answer);
}

// 30 minutes on weekdays, 60 at the weekend, lessons and programs together.
constexpr DailyLimit kTogether{true, 30, 60, kNone, kNone};
// Lessons 30/60, program items 10 on weekdays and unlimited at the weekend.
constexpr DailyLimit kApart{false, 30, 60, 10, kNone};

// Running asks about an activity already under way, and Starting asks whether one may begin. The
// seconds arguments are the day's totals so far, and extra is minutes added today.
LimitQuestion Running(Activity what, int lessonS, int programS, bool weekend = false, int extra = 0,
                      bool noticeGiven = false) {
  return LimitQuestion{what, false, lessonS, programS, weekend, extra, noticeGiven};
}
LimitQuestion Starting(Activity what, int lessonS, int programS, bool weekend = false,
                       int extra = 0) {
  return LimitQuestion{what, true, lessonS, programS, weekend, extra, false};
}

constexpr Activity L = Activity::Lesson;
constexpr Activity P = Activity::Program;

// With kTogether's 30 weekday minutes (1800 s), the notice comes at 1740 s, and 1739 s gets
// nothing. At 1800 s, or any overdraw, a running lesson stops at page end and a start is refused,
// while 1799 s still starts. Fifteen PIN minutes move the end to 2700 s, and the notice comes
// again before it. A running program is never stopped, only warned. In the overlap row, the eighth
// field matches both totals and Nothing is expected, so 1200 s beside a program counts once
// against 1800.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitDecision,
    ::testing::Values(
        LimitCase{"no_limit_never_acts", DailyLimit{}, Running(L, 90000, 0), A::Nothing},
        LimitCase{"no_limit_never_refuses", DailyLimit{}, Starting(P, 90000, 90000), A::Nothing},
        LimitCase{"time_left", kTogether, Running(L, 1000, 0), A::Nothing},
        LimitCase{"a_minute_and_a_second_left", kTogether, Running(L, 1739, 0), A::Nothing},
        LimitCase{"one_minute_left_notice", kTogether, Running(L, 1740, 0), A::Notice},
        LimitCase{"notice_only_once", kTogether, Running(L, 1750, 0, false, 0, true), A::Nothing},
        LimitCase{"used_stops_at_page_end", kTogether, Running(L, 1800, 0), A::StopAtPageEnd},
        LimitCase{"overdrawn_stops_too", kTogether, Running(L, 2500, 0), A::StopAtPageEnd},
        LimitCase{"used_refuses_a_lesson", kTogether, Starting(L, 1800, 0), A::RefuseStart},
        LimitCase{"a_second_left_starts", kTogether, Starting(L, 1799, 0), A::Nothing},
        LimitCase{"together_programs_count_for_lessons", kTogether, Starting(L, 1000, 800),
                  A::RefuseStart},
        LimitCase{"together_lessons_count_for_programs", kTogether, Starting(P, 1800, 0),
                  A::RefuseStart},
        LimitCase{"weekend_allows_more", kTogether, Starting(L, 1800, 0, true), A::Nothing},
        LimitCase{"weekend_used", kTogether, Running(L, 3600, 0, true), A::StopAtPageEnd},
        LimitCase{"pin_gives_fifteen_minutes", kTogether, Starting(L, 1800, 0, false, 15),
                  A::Nothing},
        LimitCase{"pin_minutes_used_too", kTogether, Running(L, 2700, 0, false, 15),
                  A::StopAtPageEnd},
        LimitCase{"notice_before_the_pin_minutes_end", kTogether, Running(L, 2650, 0, false, 15),
                  A::Notice},
        LimitCase{"running_program_is_never_stopped", kTogether, Running(P, 0, 5000), A::Nothing},
        LimitCase{"running_program_gets_the_notice", kTogether, Running(P, 0, 1770), A::Notice},
        LimitCase{"together_counts_lessons_beside_a_program_once", kTogether,
                  LimitQuestion{L, true, 1200, 1200, false, 0, false, 1200}, A::Nothing},
        LimitCase{"apart_lessons_ignore_programs", kApart, Starting(L, 0, 5000), A::Nothing},
        LimitCase{"apart_program_allowance", kApart, Starting(P, 0, 600), A::RefuseStart},
        LimitCase{"apart_lesson_allowance", kApart, Running(L, 1800, 0), A::StopAtPageEnd},
        LimitCase{"apart_no_program_limit_at_weekend", kApart, Starting(P, 0, 50000, true),
                  A::Nothing},
        LimitCase{"zero_minutes_refuses_everything", DailyLimit{true, 0, 0, kNone, kNone},
                  Starting(L, 0, 0), A::RefuseStart}),
    [](const auto& row) { return std::string(row.param.name); });

// IsSet is true only when an allowance that applies is not kNoLimit. When lessons and programs go
// together, only the lesson allowances apply.
TEST(LimitSet, OnlyWhenSomeAllowanceIs) {
  EXPECT_FALSE(DailyLimit{}.IsSet());
  EXPECT_TRUE(kTogether.IsSet());
  // Program allowances mean nothing while lessons and programs go together.
  EXPECT_FALSE((DailyLimit{true, kNone, kNone, 10, 10}.IsSet()));
  EXPECT_TRUE((DailyLimit{false, kNone, kNone, 10, kNone}.IsSet()));
}

}  // namespace
}  // namespace zorva
