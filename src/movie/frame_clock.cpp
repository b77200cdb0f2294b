/*
 * Supplies the default FrameClock: milliseconds read from std::chrono::steady_clock, which never
 * goes back when the wall clock is set.
 */
#include "movie/frame_clock.h"

#include <chrono>

namespace zorva {

namespace {

class SteadyClock : public FrameClock {
 public:
  int64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

}  // namespace

std::unique_ptr<FrameClock> SteadyFrameClock() { return std::make_unique<SteadyClock>(); }

}  // namespace zorva
