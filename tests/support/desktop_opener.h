#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace zorva::test {

// The desktop's opener for one test: an "xdg-open" first on PATH that notes
// every address it is given, one a line, and ends with the given status (3,
// as xdg-open answers when no browser is there; 0, as when one took the
// page). With kMissing there is no xdg-open on PATH at all. PATH is restored
// when the object goes.
class DesktopOpener {
 public:
  static constexpr int kMissing = -1;

  explicit DesktopOpener(int exitStatus = 0) {
    std::string dir = std::filesystem::temp_directory_path().string() + "/zorva-opener-XXXXXX";
    if (::mkdtemp(dir.data())) m_dir = dir;
    const char* path = std::getenv("PATH");
    m_savedPath = path ? path : "";
    if (exitStatus != kMissing) {
      const std::string script = m_dir + "/xdg-open";
      std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" << m_dir << "/opened'\nexit "
                            << exitStatus << "\n";
      ::chmod(script.c_str(), 0755);
    }
    // With no opener, nothing else on PATH may stand in for it.
    const std::string newPath = exitStatus == kMissing ? m_dir : m_dir + ":" + m_savedPath;
    ::setenv("PATH", newPath.c_str(), 1);
  }
  ~DesktopOpener() {
    ::setenv("PATH", m_savedPath.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  DesktopOpener(const DesktopOpener&) = delete;
  DesktopOpener& operator=(const DesktopOpener&) = delete;

  // Handles events until done() holds or a generous time passed.
  template <class Done>
  static void PumpUntil(Done done) {
    for (QDeadlineTimer deadline(std::chrono::seconds(20)); !done() && !deadline.hasExpired();) {
      Pump();
    }
  }

  // The addresses given so far, once `count` of them arrived (or a generous
  // time passed), and after a little more time for any beyond `count` and
  // for the program to see the opener end. Events are handled meanwhile.
  std::vector<std::string> Opened(size_t count) {
    PumpUntil([&] { return Lines().size() >= count; });
    for (QDeadlineTimer settle(std::chrono::milliseconds(300)); !settle.hasExpired();) Pump();
    return Lines();
  }

 private:
  static void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFileBytes(m_dir + "/opened"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::string m_dir;
  std::string m_savedPath;
};

}  // namespace zorva::test
