#pragma once

#include <cstdint>
#include <memory>

namespace zorva {

// The two clocks the learning record and the daily limit read: a monotonic
// one that measures how long something lasted and never goes back, and the
// wall clock in local time that says which day it is. Tests step both by
// hand; the running client reads the system's.
class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds from an arbitrary start; never less than an earlier answer.
  virtual int64_t MonotonicMs() const = 0;
  // Seconds since 1970-01-01 00:00 in local time (the UTC offset of now
  // already added), so that dividing by 86400 gives the local day.
  virtual int64_t LocalSeconds() const = 0;
};

// The system's clocks (CLOCK_MONOTONIC and the local time zone).
std::unique_ptr<Clock> MakeSystemClock();

inline constexpr int64_t kSecondsPerDay = 86400;

// The local day of a local time, counted from 1970-01-01 (day 0); days
// before that are negative.
inline int64_t DayOf(int64_t localSeconds) {
  return localSeconds >= 0 ? localSeconds / kSecondsPerDay
                           : -((-localSeconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

}  // namespace zorva
