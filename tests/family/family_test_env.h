#pragma once

#include <cstdint>

#include "family/family_clock.h"

namespace zorva::test {

// A clock that moves only when a test says so: the monotonic clock and the
// wall clock move together unless the wall clock is set.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t localSeconds) : m_local(localSeconds) {}

  int64_t MonotonicMs() const override { return m_ms; }
  int64_t LocalSeconds() const override { return m_local; }

  void Advance(int64_t seconds) {
    m_ms += seconds * 1000;
    m_local += seconds;
  }
  void SetWall(int64_t localSeconds) { m_local = localSeconds; }

 private:
  int64_t m_ms = 1000000;
  int64_t m_local;
};

}  // namespace zorva::test
