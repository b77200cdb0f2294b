#include "update/update_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <QCoreApplication>

#include "core/cp936.h"
#include "platform/program_values.h"
#include "platform/quit.h"
#include "signin_test_env.h"

namespace zorva::test {

namespace {

class UpdateCheck : public SignInEnvironment {
 protected:
  void SetUp() override {
    SignInEnvironment::SetUp();
    SetServerBaseAddress(Text(m_service.BaseUrl()));
  }
  FakeService m_service;
  WindowUpdateView m_window{nullptr};  // questions answered by the message box handler
};

TEST_F(UpdateCheck, DeliveredUpdaterReplacesTheWorkingOneAndCanRun) {
  WriteBytes(Local("zupdate.exe"), "old");
  WriteBytes(Local("dl/zupdate.exe"), "#!/bin/sh\ntouch updater-ran\n");
  ::chmod(Local("dl/zupdate.exe").c_str(), 0644);  // as a download leaves it
  ReplaceUpdater();
  EXPECT_EQ(ReadBytes(Local("zupdate.exe")), "#!/bin/sh\ntouch updater-ran\n");
  EXPECT_FALSE(Exists(Local("dl/zupdate.exe")));
  EXPECT_TRUE(Mode(Local("zupdate.exe")) & 0100);
  StartUpdater();
  EXPECT_TRUE(UpdaterRan(m_dir));
}

TEST_F(UpdateCheck, UpdaterStartsFromAnInstallationFolderWithAChineseName) {
  const std::string installed = Local("学习 空间");
  std::filesystem::create_directory(installed);
  std::filesystem::current_path(installed);
  SetWorkingDirectory(Text(installed));
  PlaceTestUpdater(installed);
  StartUpdater();
  EXPECT_TRUE(UpdaterRan(installed));
}

TEST_F(UpdateCheck, WithoutDeliveryTheUpdaterStaysAsItIs) {
  WriteBytes(Local("zupdate.exe"), "old");
  ReplaceUpdater();
  EXPECT_EQ(ReadBytes(Local("zupdate.exe")), "old");
}

struct VersionCase {
  const char* name;
  std::optional<std::string> local;   // content of the local zorva element
  std::optional<std::string> server;  // content of the server's
  bool offered;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionComparison : public UpdateCheck, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionComparison, OffersOnlyAStrictlyHigherServerVersion) {
  const VersionCase& c = GetParam();
  if (c.local) WriteBytes(Local("zorva.xml"), "<zorva>" + *c.local + "</zorva>\n");
  if (c.server) m_service.SetBody("/zorva.xml", "<zorva>" + *c.server + "</zorva>");
  m_answerYes = false;
  EXPECT_EQ(CheckProgramUpdate(m_window, nullptr, nullptr), UpdateCheckResult::GoOn);
  ASSERT_EQ(m_questions.size(), c.offered ? 1u : 0u);
  if (c.offered) {
    EXPECT_EQ(m_questions[0].text, "发现新版本，是否下载？");
    EXPECT_EQ(m_questions[0].caption, "信息");
  }
  // Declined or not offered: nothing fetched for the updater.
  EXPECT_FALSE(Exists(Local("dl/download.xml")));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionComparison,
    ::testing::Values(VersionCase{"HigherServerVersion", "2.0", "2.1", true},
                      VersionCase{"EqualVersions", "2.1", "2.1", false},
                      VersionCase{"NumbersNotParts", "2.9", "2.10", false},
                      VersionCase{"LowerServerVersion", "3", "2.5", false},
                      VersionCase{"NoLocalVersionFile", std::nullopt, "0.5", true},
                      VersionCase{"NoServerVersionFile", "2.0", std::nullopt, false},
                      VersionCase{"ServerVersionNotANumber", std::nullopt, "new", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(UpdateCheck, AcceptedUpdateFetchesTheJobStartsTheUpdaterAndQuitsWithOne) {
  WriteBytes(Local("zorva.xml"), "<zorva>2.0</zorva>");
  m_service.SetBody("/zorva.xml", "<zorva>2.1</zorva>");
  m_service.SetBody("/dl/download.xml", "<job>program</job>");
  PlaceTestUpdater(m_dir);
  m_answerYes = true;

  EXPECT_EQ(CheckProgramUpdate(m_window, nullptr, nullptr), UpdateCheckResult::HandedOver);
  EXPECT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(ReadBytes(Local("dl/download.xml")), "<job>program</job>");
  EXPECT_TRUE(UpdaterRan(m_dir));

  QCoreApplication::processEvents();
  EXPECT_EQ(HandledQuitCode(), 1);
  ClearHandledQuit();
}

// The status line of the login dialog, as the check leaves it.
struct StatusLine : StatusWindow {
  void SetText(const Text& t) override { text = ToUtf8(t); }
  std::string text;
};

// Accepted, but the job did not arrive or the updater did not start: the
// client stays, says which, and no stale job is handed over.
TEST_F(UpdateCheck, AHandOffThatFailsIsReportedAndTheClientStays) {
  struct Case {
    const char* name;
    bool jobOnServer;
    bool updaterPresent;
    const char* status;
  } cases[] = {
      {"job missing on the server", false, true, "无法下载新版本的更新任务"},
      {"updater missing", true, false, "无法启动更新程序"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Local("zorva.xml"), "<zorva>2.0</zorva>");
    m_service.SetBody("/zorva.xml", "<zorva>2.1</zorva>");
    if (c.jobOnServer) m_service.SetBody("/dl/download.xml", "<job>program</job>");
    std::filesystem::remove(Local("zupdate.exe"));
    if (c.updaterPresent) PlaceTestUpdater(m_dir);
    m_answerYes = true;
    StatusLine status;
    EXPECT_EQ(CheckProgramUpdate(m_window, nullptr, &status), UpdateCheckResult::Failed);
    EXPECT_NE(status.text.find(c.status), std::string::npos) << status.text;
    QCoreApplication::processEvents();
    EXPECT_EQ(HandledQuitCode(), -1);
  }
  EXPECT_FALSE(Exists(Local("updater-ran")));
}

// The item's own copy is moved into place: none stays behind.
TEST_F(UpdateCheck, ItemHandOffPutsItsJobInPlaceOfTheProgramJobAndStartsTheUpdater) {
  WriteBytes(Local("dl/download.xml"), "<job>old</job>");
  m_service.SetBody("/dl/download_abc.xml", "<job>abc</job>");
  PlaceTestUpdater(m_dir);
  EXPECT_TRUE(HandOffItem("download_abc.xml"));
  EXPECT_FALSE(Exists(Local("dl/download_abc.xml")));
  EXPECT_EQ(ReadBytes(Local("dl/download.xml")), "<job>abc</job>");
  EXPECT_TRUE(UpdaterRan(m_dir));
}

TEST_F(UpdateCheck, ItemHandOffRefusesAJobNameThatIsNoPlainFileName) {
  PlaceTestUpdater(m_dir);
  for (const char* job : {"../download_x.xml", "a/b.xml", "..", "", "..\\download_x.xml"}) {
    EXPECT_FALSE(HandOffItem(job));
  }
  EXPECT_EQ(m_service.RequestCount(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Exists(Local("updater-ran")));
}

// The progress bar of the login dialog, as the hand-off leaves it.
struct RecordingBar : ProgressBar {
  void SetRange32(int, int) override {}
  void SetPos(int p) override { pos = p; }
  int GetPos() const override { return pos; }
  void Show(bool v) override {
    visible = v;
    shown = shown || v;
  }
  int pos = 0;
  bool visible = false;
  bool shown = false;
};

// How the working directory or the server spoils a job file.
enum class Spoil {
  DlIsAFile,        // "dl" is a file: nothing can be stored there
  JobIsAFolder,     // the job's own name is taken by a folder
  LongerThanLimit,  // the reply is one byte longer than a job may be
  NotOnServer,      // 404
};
struct SpoiltCase {
  const char* name;
  Spoil spoil;
  const char* programStatus;  // what the login dialog says
  const char* itemMessage;    // what the lesson window says
};
void PrintTo(const SpoiltCase& c, std::ostream* os) { *os << c.name; }

class SpoiltJob : public UpdateCheck, public ::testing::WithParamInterface<SpoiltCase> {
 protected:
  // Serves body as the job at path and spoils what GetParam() says; a job
  // that would pass for this one's is left where the download would go
  // when the folder allows it.
  void Prepare(const std::string& path, std::string body) {
    PlaceTestUpdater(m_dir);
    std::filesystem::remove_all(Local("dl"));
    switch (GetParam().spoil) {
      case Spoil::DlIsAFile:
        WriteBytes(Local("dl"), "not a folder");
        break;
      case Spoil::JobIsAFolder:
        std::filesystem::create_directories(Local(path.substr(1)));
        WriteBytes(Local(path.substr(1) + "/kept"), "");
        break;
      case Spoil::LongerThanLimit:
        body.resize(kJobFileLimit + 1, ' ');
        break;
      case Spoil::NotOnServer:
        WriteBytes(Local(path.substr(1)), "<job>stale</job>");
        return;
    }
    m_service.SetBody(path, body);
  }
  bool Stored(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(Local(path), ec);
  }
};

// An accepted program update whose job is not stored whole, where the
// transfer put it, is not handed over: the updater does not start, the
// client stays with the reason and the bar hidden.
TEST_P(SpoiltJob, ProgramJobNotStoredIsNotHandedOver) {
  WriteBytes(Local("zorva.xml"), "<zorva>2.0</zorva>");
  m_service.SetBody("/zorva.xml", "<zorva>2.1</zorva>");
  Prepare("/dl/download.xml", "<job>program</job>");
  m_answerYes = true;
  StatusLine status;
  RecordingBar bar;
  EXPECT_EQ(CheckProgramUpdate(m_window, &bar, &status), UpdateCheckResult::Failed);
  EXPECT_NE(status.text.find(GetParam().programStatus), std::string::npos) << status.text;
  EXPECT_NE(status.text.find("请按“登录”继续使用当前版本。"), std::string::npos) << status.text;
  EXPECT_TRUE(bar.shown);
  EXPECT_FALSE(bar.visible) << "the progress bar stayed after the failure";
  QCoreApplication::processEvents();
  EXPECT_EQ(HandledQuitCode(), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists(Local("updater-ran")));
}

// The same for an item: the lesson window's message says why, and neither
// the item's job nor a new program job stays behind.
TEST_P(SpoiltJob, ItemJobNotStoredIsNotHandedOver) {
  Prepare("/dl/download_abc.xml", "<job>abc</job>");
  Text failure;
  EXPECT_FALSE(HandOffItem("download_abc.xml", &failure));
  EXPECT_NE(ToUtf8(failure).find(GetParam().itemMessage), std::string::npos) << ToUtf8(failure);
  EXPECT_EQ(ToUtf8(failure).rfind("无法获取这个项目：", 0), 0u) << ToUtf8(failure);
  EXPECT_FALSE(Stored("dl/download_abc.xml"));
  EXPECT_FALSE(Stored("dl/download.xml"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists(Local("updater-ran")));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SpoiltJob,
    ::testing::Values(SpoiltCase{"DlIsAFile", Spoil::DlIsAFile, "新版本的更新任务无法保存，",
                                 "更新任务无法保存到 dl 文件夹"},
                      SpoiltCase{"JobIsAFolder", Spoil::JobIsAFolder, "新版本的更新任务无法保存，",
                                 "更新任务无法保存到 dl 文件夹"},
                      SpoiltCase{"LongerThanLimit", Spoil::LongerThanLimit,
                                 "新版本的更新任务超过 4 MiB，", "更新任务超过了 4 MiB 的上限"},
                      SpoiltCase{"NotOnServer", Spoil::NotOnServer, "无法下载新版本的更新任务",
                                 "更新任务没有下载成功"}),
    [](const auto& row) { return std::string(row.param.name); });

// A job of exactly the limit is a job.
TEST_F(UpdateCheck, AJobOfTheLimitIsHandedOver) {
  m_service.SetBody("/dl/download_abc.xml", std::string(kJobFileLimit, ' '));
  PlaceTestUpdater(m_dir);
  EXPECT_TRUE(HandOffItem("download_abc.xml"));
  EXPECT_EQ(std::filesystem::file_size(Local("dl/download.xml")), kJobFileLimit);
  EXPECT_TRUE(UpdaterRan(m_dir));
}

}  // namespace
}  // namespace zorva::test
