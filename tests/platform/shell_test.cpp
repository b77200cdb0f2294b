// Programs started from the catalogue get the environment kept for them, not
// the settings the program made later for its own web engine; a page the
// desktop cannot open is told to the user with where to open it by hand.
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cp936.h"
#include "platform/message_box.h"
#include "support/desktop_opener.h"

namespace zorva {
namespace {

// The started program sees the environment kept by KeepEnvironmentForPrograms: a variable set
// before that call appears, and one set after it does not.
TEST(StartProgram, PassesTheEnvironmentKeptForPrograms) {
  const auto out = std::filesystem::path(::testing::TempDir()) / "started_env.txt";
  std::filesystem::remove(out);
  ASSERT_NE(std::getenv("PATH"), nullptr);
  setenv("ZORVA_SET_BEFORE", "1", 1);
  KeepEnvironmentForPrograms();
  setenv("ZORVA_SET_AFTER_START", "1", 1);
  // The shell writes to a .part file and then renames it, so the wait loop only sees the file once
  // it is complete.
  const std::string command =
      "-c \"env > " + out.string() + ".part && mv " + out.string() + ".part " + out.string() + "\"";
  // StartProgram does not wait for the child to finish, which is why the output file is polled.
  ASSERT_TRUE(StartProgram("/bin/sh", Text(command)));
  // Polls up to 500 times at 10 ms intervals, about five seconds in all.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream file(out);
  ASSERT_TRUE(file) << "the started program wrote nothing";
  std::stringstream lines;
  lines << file.rdbuf();
  // A leading newline lets every variable be matched as newline, NAME=value, newline, including
  // the one on the first line.
  const std::string env = "\n" + lines.str();
  EXPECT_NE(env.find("\nPATH=" + std::string(std::getenv("PATH")) + "\n"), std::string::npos)
      << env;
  EXPECT_NE(env.find("\nZORVA_SET_BEFORE=1\n"), std::string::npos);
  EXPECT_EQ(env.find("\nZORVA_SET_AFTER_START="), std::string::npos);
}

// A program path that does not exist makes StartProgram return false.
TEST(StartProgram, MissingProgramIsReported) { EXPECT_FALSE(StartProgram("/nonexistent/program")); }

// A single QCoreApplication is created on the first call and never deleted. argc and argv are
// static because Qt requires them to stay valid for the application's whole lifetime.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "zorva";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// openerExit is the exit code the desktop opener reports, or kMissing when there is no opener at
// all. told says whether the user must be shown a message.
struct OpenCase {
  const char* name;
  int openerExit;  // or DesktopOpener::kMissing
  const char* target;
  const char* page;
  bool told;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class ShellOpenDocumentRows : public testing::TestWithParam<OpenCase> {};

TEST_P(ShellOpenDocumentRows, FailureIsToldWithWhereToOpenByHand) {
  const OpenCase& c = GetParam();
  App();
  std::vector<std::string> messages;
  // The handler records each message text instead of showing a box, and returns true.
  SetMessageBoxHandler([&](MessageBoxStyle, const Text& text, const Text&) {
    messages.push_back(ToUtf8(text));
    return true;
  });
  const std::string local = QDir::current().absoluteFilePath("help/help.htm").toStdString();
  // Rows with an empty target open the local help page in the current directory; http targets are
  // used as given.
  const bool web = std::string(c.target).starts_with("http");
  const std::string target = web ? c.target : local;
  test::DesktopOpener opener(c.openerExit);

  ShellOpenDocument(Text(target), FromUtf8(c.page));
  const std::vector<std::string> opened =
      opener.Opened(c.openerExit == test::DesktopOpener::kMissing ? 0 : 1);
  // The message may arrive later through the event loop, so the test pumps events until one is
  // recorded.
  if (c.told) test::DesktopOpener::PumpUntil([&] { return !messages.empty(); });
  // The handler is cleared before the vector it captures goes out of scope.
  SetMessageBoxHandler({});

  if (c.openerExit != test::DesktopOpener::kMissing) {
    const std::string address =
        web ? target : QUrl::fromLocalFile(QString::fromStdString(local)).toEncoded().toStdString();
    EXPECT_EQ(opened, std::vector<std::string>{address});
  }
  // The expected message joins the fixed text, the page's name and the target as the user would
  // type it, not the file URL.
  const std::string told = "无法打开" + std::string(c.page) + "，请手动打开：" + target;
  EXPECT_EQ(messages, c.told ? std::vector<std::string>{told} : std::vector<std::string>{});
}

// A nonzero opener exit, or no opener at all, must tell the user; a zero exit tells nothing.
INSTANTIATE_TEST_SUITE_P(Pages, ShellOpenDocumentRows,
                         testing::Values(OpenCase{"Opened", 0, "", "帮助页面", false},
                                         OpenCase{"NoBrowser", 3, "", "帮助页面", true},
                                         OpenCase{"BrowserRefusedTheAddress", 4,
                                                  "http://127.0.0.1:9/reg.asp", "注册页面", true},
                                         OpenCase{"NoOpenerAtAll", test::DesktopOpener::kMissing,
                                                  "http://127.0.0.1:9/reg.asp", "注册页面", true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorva
