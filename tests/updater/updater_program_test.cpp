// The built updater, started as the client starts it: whatever becomes of
// its output, the client that ended for it comes back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

// The number of a process that has ended: the client that handed over.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(UpdaterProgram, AClosedStderrDoesNotKeepTheClientFromComingBack) {
  const test::TempDir temp("zorva-updater");
  const fs::path work = temp.path();
  ASSERT_FALSE(work.empty());
  fs::create_directories(work / "dl");
  // Every step and log line goes to stderr first; the job that cannot be
  // found is refused with a warning there.
  const fs::path client = work / "client.sh";
  std::ofstream(client) << "#!/bin/sh\necho started >'" << (work / "started").string() << "'\n";
  fs::permissions(client, fs::perms::owner_exec, fs::perm_options::add);

  const test::ProgramEnd end = test::RunWithClosedStderr(
      ZORVA_UPDATER_EXE, work,
      {"ZORVA_CLIENT_PID=" + std::to_string(EndedProcess()),
       "ZORVA_CLIENT_PROGRAM=" + client.string(), "QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.exitCode, 1);
  for (int i = 0; i < 100 && !fs::exists(work / "started"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(work / "started")) << test::ReadFileBytes(work / "zorva.log");
}

}  // namespace
}  // namespace zorva
