#include "family/family_clock.h"

#include <time.h>

#include <cstdlib>
#include <string_view>

namespace zorva {

namespace {

class SystemClock : public Clock {
 public:
  int64_t MonotonicMs() const override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
  }
  int64_t LocalSeconds() const override {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    return int64_t{now} + local.tm_gmtoff;
  }
};

#if ZORVA_TEST_CLOCK
// The end-to-end tests watch a day's limit run out in seconds: this clock
// runs scale times as fast as the system's from the moment it is made, the
// wall clock moving with it. A release build has no such clock.
class FastClock : public Clock {
 public:
  explicit FastClock(int scale)
      : m_scale(scale), m_startMs(m_system.MonotonicMs()), m_startLocal(m_system.LocalSeconds()) {}

  int64_t MonotonicMs() const override {
    return m_startMs + (m_system.MonotonicMs() - m_startMs) * m_scale;
  }
  int64_t LocalSeconds() const override {
    return m_startLocal + (MonotonicMs() - m_startMs) / 1000;
  }

 private:
  SystemClock m_system;
  int m_scale;
  int64_t m_startMs;
  int64_t m_startLocal;
};
#endif

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() {
#if ZORVA_TEST_CLOCK
  if (const char* scale = std::getenv("ZORVA_TEST_CLOCK_SCALE")) {
    const int factor = std::atoi(scale);
    if (factor > 1 && factor <= 1000) return std::make_unique<FastClock>(factor);
  }
#endif
  return std::make_unique<SystemClock>();
}

}  // namespace zorva
