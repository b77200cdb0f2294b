// The log file in the working directory: what goes in, the detail switch,
// and the move aside when it grows too large.
#include "platform/log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLoggingCategory>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

// The category the web engine reports its settings in.
Q_LOGGING_CATEGORY(webEngineContext, "qt.webenginecontext")

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }
  void TearDown() override {
    qInstallMessageHandler(nullptr);
    unsetenv(kLogDetailVariable);
  }
  std::string Log() const { return test::ReadFileBytes(m_dir / kLogFileName); }

  test::TempDir m_temp{"zorva-log"};
  const fs::path m_dir = m_temp.path();
};

// The web engine's settings report at every start is debug detail too.
TEST_F(LogFile, DebugLinesOnlyWhenAskedFor) {
  for (const char* detail : {"", "0", "1"}) {
    SCOPED_TRACE(detail);
    fs::remove(m_dir / kLogFileName);
    if (*detail) setenv(kLogDetailVariable, detail, 1);
    InstallLogFile(m_dir.c_str(), "zorva");
    qInfo("signed in");
    qDebug("probe answered");
    qWarning("no mixer");
    qCInfo(webEngineContext, "\n\nGL Type: disabled\nSurface Type: DefaultRenderableType");
    const std::string log = Log();
    EXPECT_NE(log.find(" zorva[" + std::to_string(::getpid()) + "] info: signed in\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] warning: no mixer\n"), std::string::npos) << log;
    const bool detailed = std::string(detail) == "1";
    EXPECT_EQ(log.find("probe answered") != std::string::npos, detailed) << log;
    EXPECT_EQ(log.find("GL Type") != std::string::npos, detailed) << log;
    if (detailed) {
      EXPECT_NE(log.find("] debug: \n\nGL Type: disabled\n"), std::string::npos) << log;
    }
  }
}

TEST_F(LogFile, ALargeLogIsMovedAsideAndBegunAnew) {
  std::ofstream(m_dir / kLogFileName) << std::string((1 << 20) + 10, 'o');
  InstallLogFile(m_dir.c_str(), "zupdate");
  qInfo("fresh");
  EXPECT_EQ(fs::file_size(m_dir / (std::string(kLogFileName) + ".1")), (1u << 20) + 10);
  const std::string log = Log();
  EXPECT_EQ(log.find("oooo"), std::string::npos) << "the new log holds only the new line";
  EXPECT_NE(log.find(" zupdate[" + std::to_string(::getpid()) + "] info: fresh\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace zorva
