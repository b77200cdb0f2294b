// The built client, started as an updater starts it again: it keeps off a
// folder another updater holds, and a closed stderr does not end it early.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <string>

#include "support/file_bytes.h"
#include "support/run_program.h"

namespace zorva {
namespace {

TEST(ClientStart, ARestartedClientKeepsOffAFolderAnotherUpdaterHolds) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const std::string dir = temp.path().toStdString();
  // The folder's update lock, as an updater holds it.
  const int lockFd = ::open((dir + "/zupdate.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(lockFd, F_OFD_SETLK, &lock), 0);

  // ZORVA_CLIENT_PID names a live process other than the client (this
  // test), as when an updater started it again.
  const test::ProgramEnd end = test::RunWithClosedStderr(
      ZORVA_CLIENT_EXE, dir,
      {"ZORVA_CLIENT_PID=" + std::to_string(::getpid()), "QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(end.signal, 0) << "ended by a signal (SIGPIPE is " << SIGPIPE << ")";
  EXPECT_EQ(end.exitCode, 1);
  const std::string log = test::ReadFileBytes(dir + "/zorva.log");
  EXPECT_NE(log.find("正在更新程序，请稍后再试。"), std::string::npos) << log;
  EXPECT_EQ(log.find("going on"), std::string::npos) << log;
  ::close(lockFd);
}

}  // namespace
}  // namespace zorva
