#pragma once

#include <cstdint>
#include <memory>

namespace zorva {

// The time a movie's timeline advances on, in milliseconds from any fixed
// start. Tests give one they move by hand.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  virtual int64_t NowMs() = 0;
};

// A monotonic clock.
std::unique_ptr<FrameClock> SteadyFrameClock();

}  // namespace zorva
