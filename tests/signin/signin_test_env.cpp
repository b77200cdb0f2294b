/*
 * Provides test support for the sign-in suites: a Qt application made once, small file helpers, a
 * scripted HTTP service on the loopback address, an updater script with its marker, and a fixture
 * giving each test its own working directory. The service listens on a background thread and
 * records, under a mutex, the last query and target and a count for each path, which tests read
 * back after the flow returns. SignInEnvironment::SetUp must run before the flow reads the working
 * directory, the server candidates or message boxes.
 */
#include "signin_test_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QCoreApplication>

#include "core/cp936.h"
#include "platform/message_box.h"
#include "platform/program_values.h"
#include "platform/quit.h"
#include "support/server_process.h"
#include "support/test_app.h"

namespace zorva::test {

namespace fs = std::filesystem;

void EnsureApplication() { TestApp("signin_tests", {.after = InstallQtMessagePump}); }

std::string ReadBytes(const std::string& path) { return ReadFileBytes(path); }

int Mode(const std::string& path) {
  // Returns -1 when stat fails; otherwise masks st_mode with 07777, keeping permission bits plus
  // setuid, setgid and sticky, so a 0755 file gives 0755.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

Text T(const char* utf8) { return FromUtf8(utf8); }

FakeService::FakeService() {
  m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    // The total is atomic and counted before the lock; the per-path maps need the mutex because
    // the listener runs on its own thread.
    ++m_requests;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Doubled slashes are folded, as the stand-in server does.
    std::string path = request.path;
    // Erases one slash per match, so "/dl//download.xml" becomes "/dl/download.xml", and three
    // slashes take two passes.
    for (size_t at; (at = path.find("//")) != std::string::npos;) path.erase(at, 1);
    // Recorded before the body lookup, so requests answered with 404 are still counted and
    // readable.
    m_params[path] = request.params;
    m_targets[path] = request.target;
    ++m_counts[path];
    auto body = m_bodies.find(path);
    if (body == m_bodies.end()) {
      response.status = 404;
      return;
    }
    response.set_content(body->second, "text/xml");
  });
  // Binds to a free port on the loopback address; BaseUrl reports it.
  m_port = m_server.bind_to_any_port("127.0.0.1");
  // Listening runs on its own thread, and the yield loop after it waits until the server runs, so
  // the first request is not refused.
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  while (!m_server.is_running()) std::this_thread::yield();
  // Served by default, so every service answers this path before a test sets any body.
  SetBody("/testinternet.txt", "your internet is ok!");
}

FakeService::~FakeService() {
  // Stop comes first, since joining a thread still inside listen would block.
  m_server.stop();
  m_thread.join();
}

void FakeService::SetBody(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bodies[path] = body;
}

int FakeService::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_counts.find(path);
  return it == m_counts.end() ? 0 : it->second;
}

std::string FakeService::LastTarget(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_targets.find(path);
  return it == m_targets.end() ? std::string() : it->second;
}

std::string FakeService::LastParam(const std::string& path, const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_params.find(path);
  if (it == m_params.end()) return {};
  auto value = it->second.find(key);
  return value == it->second.end() ? std::string() : value->second;
}

// Places a stand-in updater as "zupdate.exe": a script that leaves a marker
// in the directory it was started in.
void PlaceTestUpdater(const std::string& dir) {
  WriteBytes(dir + "/zupdate.exe", "#!/bin/sh\ntouch updater-ran\n");
  ::chmod((dir + "/zupdate.exe").c_str(), 0755);
}

// Waits generously for the updater's marker.
bool UpdaterRan(const std::string& dir) {
  // Up to 600 checks 50 ms apart, about 30 seconds in all.
  for (int i = 0; i < 600; ++i) {
    if (Exists(dir + "/updater-ran")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A handled quit request leaves Qt's loops ending at once; a short run of
// the application's own loop clears that for the tests that follow.
void ClearHandledQuit() {
  // The exit is queued, so it runs only once exec has started its loop, which then returns.
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  QCoreApplication::exec();
}

void SignInEnvironment::SetUp() {
  EnsureApplication();
  // Saved so TearDown can restore the process directory.
  m_previousDir = fs::current_path().string();
  ASSERT_FALSE(m_dir.empty());
  fs::current_path(m_dir);
  SetWorkingDirectory(Text(m_dir));
  SetServerBaseAddress(Text());
  MutableSignedIn() = SignInValues{};
  // Yes/no questions are recorded and answered with m_answerYes; any other box is recorded as a
  // message and returns true.
  SetMessageBoxHandler([this](MessageBoxStyle style, const Text& text, const Text& caption) {
    if (style == MessageBoxStyle::YesNo) {
      m_questions.push_back({ToUtf8(text), ToUtf8(caption)});
      return m_answerYes;
    }
    m_messages.push_back(ToUtf8(text));
    return true;
  });
  // All three candidates start dead until a test or fixture points one at a service.
  UseServers({});
}

void SignInEnvironment::TearDown() {
  SetMessageBoxHandler({});
  fs::current_path(m_previousDir);
}

// Pads to three with unused addresses, so one base gives "base;dead;dead" in
// ZORVA_SERVER_CANDIDATES, and the indexing below stays in range.
void SignInEnvironment::UseServers(std::vector<std::string> bases) {
  while (bases.size() < 3) bases.push_back(UnusedAddress());
  const std::string joined = bases[0] + ";" + bases[1] + ";" + bases[2];
  ::setenv("ZORVA_SERVER_CANDIDATES", joined.c_str(), 1);
}

}  // namespace zorva::test
