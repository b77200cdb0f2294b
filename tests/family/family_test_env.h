#pragma once

#include <unistd.h>

#include <QApplication>

#include <cstdint>
#include <filesystem>
#include <string>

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

// A fresh, empty folder of the test's own under the system's temporary
// folder, so that rows running side by side never meet.
inline std::filesystem::path FamilyTestDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zorva_family_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The application the windows and timers need, made once (offscreen, as
// the test run sets QT_QPA_PLATFORM).
inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "family_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

}  // namespace zorva::test
