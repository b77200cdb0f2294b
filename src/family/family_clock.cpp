#include "family/family_clock.h"

#include <time.h>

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

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace zorva
