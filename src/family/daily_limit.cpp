/*
 * Picks the daily allowance an activity counts against, works out the seconds left of it, and
 * turns that into what the client should do.
 */
#include "family/daily_limit.h"

#include "core/cp936.h"

namespace zorva {

namespace {

constexpr int kNoticeSeconds = 60;

}  // namespace

bool DailyLimit::IsSet() const {
  const bool lessons = lessonsWeekday >= 0 || lessonsWeekend >= 0;
  // With together set, only the two lesson fields matter; otherwise any of the four does.
  return together ? lessons : lessons || programsWeekday >= 0 || programsWeekend >= 0;
}

std::optional<int> SecondsLeft(const DailyLimit& limit, const LimitQuestion& q) {
  const bool lessonsSide = limit.together || q.activity == Activity::Lesson;
  const int minutes = lessonsSide ? (q.weekend ? limit.lessonsWeekend : limit.lessonsWeekday)
                                  : (q.weekend ? limit.programsWeekend : limit.programsWeekday);
  if (minutes < 0) return std::nullopt;
  // Together, time when both ran counts once: 600 lesson plus 300 program seconds with 120
  // overlapping uses 780.
  const int used = limit.together ? q.lessonSeconds + q.programSeconds - q.bothSeconds
                   : q.activity == Activity::Lesson ? q.lessonSeconds
                                                    : q.programSeconds;
  // Extra minutes add to the allowance: 30 minutes plus 5 extra, less 2000 used, leaves 100
  // seconds.
  return (minutes + q.extraMinutes) * 60 - used;
}

LimitAnswer DecideLimit(const DailyLimit& limit, const LimitQuestion& q) {
  const std::optional<int> left = SecondsLeft(limit, q);
  if (!left) return LimitAnswer::Nothing;
  if (q.starting) return *left <= 0 ? LimitAnswer::RefuseStart : LimitAnswer::Nothing;
  if (*left <= 0)
    return q.activity == Activity::Lesson ? LimitAnswer::StopAtPageEnd : LimitAnswer::Nothing;
  // This is reached only while time is left, so an overdrawn activity gets no notice.
  if (*left <= kNoticeSeconds && !q.noticeGiven) return LimitAnswer::Notice;
  return LimitAnswer::Nothing;
}

Text TimeUsedMessage() { return FromUtf8("今天的时间已经用完了，明天再来吧！"); }

}  // namespace zorva
