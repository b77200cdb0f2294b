/*
 * Shared helpers and the fixture for lesson playback tests. SetUp moves the process into the
 * test's own directory, signs in ann, clears the server address and records every message box in
 * m_boxes. StartServer serves the content folder and points the program at it. TearDown undoes the
 * handler, server and directory in turn.
 */
#include "playback_test_env.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/cp936.h"
#include "lessons_test_env.h"
#include "platform/message_box.h"
#include "platform/program_values.h"

namespace zorva::test {

namespace fs = std::filesystem;

Text T(const char* utf8) { return FromUtf8(utf8); }

bool WaitForFile(const std::string& path) {
  // 600 polls of 50 ms each give up after about 30 seconds.
  for (int i = 0; i < 600; ++i) {
    if (Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string PageList(const std::vector<PageSpec>& pages) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<pages>\n";
  for (const PageSpec& page : pages) {
    xml += "<file order=\"" + std::to_string(page.order) + "\" name=\"" + page.name + "\"";
    // A null delay leaves the attribute out. Names and delays go in unescaped.
    if (page.delay) xml += std::string(" delay_time=\"") + page.delay + "\"";
    xml += "/>\n";
  }
  return xml + "</pages>\n";
}

void LessonsEnvironment::SetUp() {
  EnsureApplication();
  m_previousDir = fs::current_path().string();
  ASSERT_FALSE(m_dir.empty());
  ASSERT_FALSE(m_contentDir.empty());
  fs::current_path(m_dir);
  SetWorkingDirectory(Text(m_dir));
  SetServerBaseAddress(Text());
  MutableSignedIn() = SignInValues{"ann", "secret", "ok", "normal"};
  SetMessageBoxHandler([this](MessageBoxStyle style, const Text& text, const Text& caption) {
    const bool question = style == MessageBoxStyle::YesNo;
    m_boxes.push_back({question, ToUtf8(text), ToUtf8(caption)});
    // Yes/no questions get m_answerYes. Every other box style reads as accepted.
    return question ? m_answerYes : true;
  });
}

void LessonsEnvironment::TearDown() {
  // Drop the handler first, because it captures this fixture.
  SetMessageBoxHandler({});
  m_server.reset();
  fs::current_path(m_previousDir);
}

void LessonsEnvironment::Content(const std::string& relative, const std::string& bytes) {
  WriteBytes(m_contentDir + "/" + relative, bytes);
}

void LessonsEnvironment::StartServer() {
  ServerProcess::Options options;
  options.contentDir = m_contentDir;
  m_server = std::make_unique<ServerProcess>(options);
  // A failed ASSERT here returns from StartServer and skips the user registration.
  ASSERT_NE(m_server->Port(), 0);
  ASSERT_TRUE(m_server->AddUser("ann", "secret"));
  SetServerBaseAddress(Text(m_server->BaseUrl()));
}

}  // namespace zorva::test
