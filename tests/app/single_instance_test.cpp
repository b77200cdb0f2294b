// One client per working directory: the locks, as the kernel keeps them
// between open files (so one test process can play both sides), and the
// request that brings the running client to the front.
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>

namespace zorva {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "single_instance_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    ASSERT_TRUE(m_temp.isValid());
    m_dir = m_temp.path().toStdString();
  }

  // The updater's folder lock as the updater takes it: an open file
  // description lock on the whole of zupdate.lock.
  int HoldUpdaterLock() {
    const int fd = ::open((m_dir + "/zupdate.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    return fd;
  }
  // A run's staging folder, locked as a running updater locks it.
  int HoldStagingFolder() {
    std::filesystem::create_directories(m_dir + "/dl/update-0123456789ab");
    const int fd = ::open((m_dir + "/dl/update-0123456789ab").c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  QTemporaryDir m_temp;
  std::string m_dir;
};

TEST_F(SingleInstanceTest, AnUpdateIsUnderWayWhileAnUpdaterHoldsTheFolder) {
  EXPECT_FALSE(UpdateUnderWay(m_dir));
  const int folder = HoldUpdaterLock();
  EXPECT_TRUE(UpdateUnderWay(m_dir));
  ::close(folder);
  EXPECT_FALSE(UpdateUnderWay(m_dir)) << "the lock went with its holder";
  const int staging = HoldStagingFolder();
  EXPECT_TRUE(UpdateUnderWay(m_dir));
  ::close(staging);
  // A killed run's folder, locked by nobody, is no update under way.
  EXPECT_FALSE(UpdateUnderWay(m_dir));
}

TEST_F(SingleInstanceTest, TheFirstHoldsTheFolderUntilItEnds) {
  {
    SingleInstance first(m_dir);
    ASSERT_EQ(first.Take(false), SingleInstance::Claim::First);
    SingleInstance second(m_dir);
    EXPECT_EQ(second.Take(false), SingleInstance::Claim::AnotherClient);
    // Restarted by the updater: waits for the one it replaces, in vain here.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(second.Take(true, 300), SingleInstance::Claim::AnotherClient);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  }
  SingleInstance next(m_dir);
  EXPECT_EQ(next.Take(false), SingleInstance::Claim::First);
}

TEST_F(SingleInstanceTest, NoStartWhileAnUpdaterHoldsTheFolderNotEvenARestart) {
  const int folder = HoldUpdaterLock();
  {
    SingleInstance during(m_dir);
    EXPECT_EQ(during.Take(false), SingleInstance::Claim::UpdateUnderWay);
  }
  {
    // Told it was restarted (ZORVA_CLIENT_PID naming another process), it
    // still runs on no folder an updater is changing: the updater that
    // restarts a client has let go of the lock before.
    SingleInstance restarted(m_dir);
    EXPECT_EQ(restarted.Take(true, 200), SingleInstance::Claim::UpdateUnderWay);
  }
  ::close(folder);
  // It let go of the client lock when it refused.
  SingleInstance after(m_dir);
  EXPECT_EQ(after.Take(false), SingleInstance::Claim::First);
}

TEST_F(SingleInstanceTest, ARestartGoesOnPastAStagingFolderAnOlderUpdaterStillHolds) {
  const int staging = HoldStagingFolder();
  {
    SingleInstance during(m_dir);
    EXPECT_EQ(during.Take(false), SingleInstance::Claim::UpdateUnderWay);
  }
  SingleInstance restarted(m_dir);
  EXPECT_EQ(restarted.Take(true, 200), SingleInstance::Claim::First);
  ::close(staging);
}

// The lock call's answer decides: only a lock held elsewhere means another
// client; a file system that holds no locks runs the client unguarded.
int g_lockError = 0;
int FakeLock(int, int) {
  if (g_lockError == 0) return 0;
  errno = g_lockError;
  return -1;
}

TEST_F(SingleInstanceTest, OnlyALockHeldElsewhereMeansAnotherClient) {
  struct Case {
    const char* name;
    int error;
    SingleInstance::Claim claim;
    bool guarded;  // whether it holds the folder (and so listens for later starts)
  } cases[] = {
      {"taken", 0, SingleInstance::Claim::First, true},
      {"held by another client", EWOULDBLOCK, SingleInstance::Claim::AnotherClient, false},
      {"a file system without locks", ENOLCK, SingleInstance::Claim::First, false},
      {"a lock call the file system does not know", EINVAL, SingleInstance::Claim::First, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_lockError = c.error;
    SingleInstance instance(m_dir, FakeLock);
    EXPECT_EQ(instance.Take(false), c.claim);
    if (c.claim == SingleInstance::Claim::First) {
      EXPECT_EQ(instance.Listen({}), c.guarded);
    }
  }
}

TEST_F(SingleInstanceTest, ALaterStartAsksTheFirstToShowItself) {
  SingleInstance first(m_dir);
  ASSERT_EQ(first.Take(false), SingleInstance::Claim::First);
  int shown = 0;
  ASSERT_TRUE(first.Listen([&shown] { ++shown; }));
  for (int start = 1; start <= 2; ++start) {
    SingleInstance later(m_dir);
    ASSERT_EQ(later.Take(false), SingleInstance::Claim::AnotherClient);
    std::future<bool> answered =
        std::async(std::launch::async, [&later] { return later.AskOtherToShow(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == start; }, 5000));
    EXPECT_TRUE(answered.get());
  }
}

TEST_F(SingleInstanceTest, NobodyAnswersWhenNoClientListens) {
  SingleInstance later(m_dir);
  EXPECT_FALSE(later.AskOtherToShow());
}

}  // namespace
}  // namespace zorva
