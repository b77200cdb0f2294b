// The download queue against the real zorva-server: a lesson kept whole, a
// process killed at every stage and started again, a damaged file found and
// fetched again alone, a storage limit, a full disk, an unwritable store,
// pause, cancel and removal.

#include "store/download_queue.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "core/sha256.h"
#include "store/content_store.h"
#include "support/file_bytes.h"
#include "support/run_program.h"
#include "support/server_process.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;

constexpr int kPages = 3;
constexpr size_t kMovieBytes = 2u << 20;
const std::string kKey = "kuai";

std::string PageName(int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page%02d.swf", page);
  return name;
}

// A content folder with one lesson of three 2 MiB movies, the server over
// it, and a store folder beside; all in a temporary folder of the test's own.
class KeptLessonTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zorva-store-XXXXXX";
    m_dir = mkdtemp(pattern);
    std::mt19937 random(7);
    for (int page = 1; page <= kPages; ++page) {
      std::string bytes(kMovieBytes, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      m_movies.push_back(bytes);
      test::WriteBytes((m_dir / "content" / "lesson" / kKey / "0010" / PageName(page)).string(),
                       bytes);
    }
    test::ServerProcess::Options options;
    options.contentDir = (m_dir / "content").string();
    m_server = std::make_unique<test::ServerProcess>(options);
  }
  void TearDown() override {
    m_server.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  std::string StoreDir() const { return (m_dir / "store").string(); }

  LessonToKeep Lesson() const {
    LessonToKeep lesson{kKey, "快", "<pages/>", {}};
    for (int page = 1; page <= kPages; ++page) {
      lesson.movies.push_back(
          {"lesson/" + kKey + "/" + PageName(page),
           m_server->BaseUrl() + "/lesson/" + kKey + "/0010/" + PageName(page)});
    }
    return lesson;
  }

  // The server's log once it has stopped growing: it writes a request's
  // line after the reply has gone out.
  std::string SettledLog() const {
    std::string log = m_server->LogText();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string again = m_server->LogText();
      if (again == log) break;
      log = std::move(again);
    }
    return log;
  }

  // GETs of a page's movie in the server's log answered with status.
  int Requests(int page, int status) const {
    const std::string line =
        "GET /lesson/" + kKey + "/0010/" + PageName(page) + " " + std::to_string(status);
    const std::string log = SettledLog();
    int count = 0;
    for (size_t pos = log.find(line); pos != std::string::npos; pos = log.find(line, pos + 1)) {
      ++count;
    }
    return count;
  }

  // Every movie of the lesson in the store is the server's, byte for byte,
  // and its recorded hash is the one of its bytes.
  void ExpectKeptWhole(const ContentStore& store) {
    ASSERT_TRUE(store.Manifest().Lesson(kKey));
    for (int page = 1; page <= kPages; ++page) {
      const std::string path = "lesson/" + kKey + "/" + PageName(page);
      const KeptFile* kept = store.Manifest().File(path);
      ASSERT_TRUE(kept) << path;
      EXPECT_EQ(kept->sha256, Sha256Hex(m_movies[page - 1])) << path;
      EXPECT_TRUE(ReadFileBytes(store.PathOf(path)) == m_movies[page - 1]) << path;
      EXPECT_FALSE(test::Exists(store.PartialOf(path))) << path;
    }
    EXPECT_TRUE(store.Verify(kKey).empty());
  }

  fs::path m_dir;
  std::vector<std::string> m_movies;
  std::unique_ptr<test::ServerProcess> m_server;
};

void RunAll(DownloadQueue& queue) {
  for (int steps = 0; queue.RunNext() && steps < 100; ++steps) {
  }
}

TEST_F(KeptLessonTest, KeepsALessonWholeAndRemovingItFreesItsSpace) {
  ContentStore store(StoreDir());
  std::string message;
  ASSERT_TRUE(store.Open(&message)) << message;
  DownloadQueue queue(store, StoreLimits{0, 0});
  ASSERT_TRUE(queue.Load(&message)) << message;
  ASSERT_TRUE(queue.Enqueue(Lesson(), &message)) << message;
  RunAll(queue);
  EXPECT_TRUE(queue.Jobs().empty());
  ExpectKeptWhole(store);
  EXPECT_EQ(ReadFileBytes(store.PathOf("lesson/kuai/pages.xml")), "<pages/>");
  EXPECT_EQ(store.KeptBytes(), kPages * kMovieBytes + 8);

  // The store as a new run reads it.
  ContentStore again(StoreDir());
  ASSERT_TRUE(again.Open(&message));
  EXPECT_TRUE(again.LooksWhole(kKey));

  ASSERT_TRUE(again.RemoveLesson(kKey, &message)) << message;
  EXPECT_EQ(again.KeptBytes(), 0u);
  EXPECT_FALSE(fs::exists(again.PathOf("lesson/" + kKey)));
  ContentStore afterRemoval(StoreDir());
  ASSERT_TRUE(afterRemoval.Open(&message));
  EXPECT_FALSE(afterRemoval.Manifest().Lesson(kKey));
}

// ------------------------------------------------------------ killed

struct KillCase {
  const char* name;
  const char* stage;  // as store_queue_probe names it
  int at;             // the stage's nth arrival
  int resumedPage;    // the page whose movie must be asked for with a range; 0: none
  // Whole GETs (200) a page's movie may take in all: 1, or 2 where the
  // kill came after a head but before any of its bytes were stored.
  int wholeAllowed[kPages];
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledDownloads : public KeptLessonTest, public testing::WithParamInterface<KillCase> {};

TEST_P(KilledDownloads, ResumeWithoutFetchingAnythingTwice) {
  const KillCase& c = GetParam();
  const std::string pages = std::to_string(kPages);
  const test::ProgramResult killed = test::RunProgram(
      ZORVA_STORE_PROBE, m_dir,
      {StoreDir(), m_server->BaseUrl(), kKey, pages, c.stage, std::to_string(c.at)});
  ASSERT_EQ(killed.exitCode, -1) << "the probe was to be killed: " << killed.err;

  const test::ProgramResult resumed =
      test::RunProgram(ZORVA_STORE_PROBE, m_dir, {StoreDir(), m_server->BaseUrl(), kKey, pages});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;

  ContentStore store(StoreDir());
  std::string message;
  ASSERT_TRUE(store.Open(&message));
  ExpectKeptWhole(store);
  const std::string log = SettledLog();
  for (int page = 1; page <= kPages; ++page) {
    EXPECT_GE(Requests(page, 200), 1) << PageName(page) << "\n" << log;
    EXPECT_LE(Requests(page, 200), c.wholeAllowed[page - 1]) << PageName(page) << "\n" << log;
    EXPECT_EQ(Requests(page, 206), page == c.resumedPage ? 1 : 0) << PageName(page) << "\n" << log;
  }
  if (c.resumedPage) {
    EXPECT_TRUE(
        std::regex_search(log, std::regex("GET /lesson/kuai/0010/" + PageName(c.resumedPage) +
                                          " 206 range=bytes=[1-9][0-9]*-\n")))
        << log;
  }
  // Nothing of the killed run is left beside the records.
  for (const auto& entry : fs::directory_iterator(StoreDir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "manifest.txt" || name == "queue.txt" || name == "lesson") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, KilledDownloads,
    testing::Values(KillCase{"InTheFirstFile", "body", 1, 1, {1, 1, 1}},
                    KillCase{"InTheLastFile", "body", 3, 3, {1, 1, 1}},
                    KillCase{"BetweenFiles", "between", 1, 0, {1, 1, 1}},
                    // Recorded, not yet in place: the whole partial file goes there.
                    KillCase{"AfterTheRecordBeforeThePlace", "recorded", 2, 0, {1, 1, 1}},
                    // In place and recorded, the queue not yet saved: taken as kept.
                    KillCase{"AfterThePlaceBeforeTheQueue", "kept", 2, 0, {1, 1, 1}},
                    // The queue's writes: the load, the enqueue, the start, the first
                    // file's head, its keeping, the second file's head...
                    KillCase{"WritingTheQueueAtAHead", "pending", 4, 0, {2, 1, 1}},
                    KillCase{"WritingTheQueueAfterAFile", "pending", 5, 0, {1, 1, 1}}),
    [](const auto& row) { return std::string(row.param.name); });

// --------------------------------------------------- verify and repair

TEST_F(KeptLessonTest, FlippedByteIsNamedAndOnlyItsFileIsFetchedAgain) {
  ContentStore store(StoreDir());
  std::string message;
  ASSERT_TRUE(store.Open(&message));
  DownloadQueue queue(store, StoreLimits{0, 0});
  ASSERT_TRUE(queue.Load(&message));
  ASSERT_TRUE(queue.Enqueue(Lesson(), &message));
  RunAll(queue);

  const std::string damaged = "lesson/kuai/" + PageName(2);
  {
    std::fstream file(store.PathOf(damaged), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(12345);
    file.put(static_cast<char>(m_movies[1][12345] ^ 0x20));
  }
  EXPECT_TRUE(store.LooksWhole(kKey));  // the size alone does not tell
  const std::vector<std::string> found = store.Verify(kKey);
  EXPECT_EQ(found, std::vector<std::string>{damaged});

  ASSERT_TRUE(queue.Repair(kKey, found, &message)) << message;
  EXPECT_FALSE(store.LooksWhole(kKey));  // no longer shown as kept while it is fetched
  RunAll(queue);
  ExpectKeptWhole(store);
  EXPECT_EQ(Requests(1, 200), 1);
  EXPECT_EQ(Requests(2, 200), 2);
  EXPECT_EQ(Requests(3, 200), 1);
}

// A repair that ended after the new file's head was saved and before any of
// its bytes: the damaged file in place has the same size, and must not pass
// for the new one.
TEST_F(KeptLessonTest, DamagedFileOfTheSameSizeIsNeverTakenForItsRepair) {
  ContentStore store(StoreDir());
  std::string message;
  ASSERT_TRUE(store.Open(&message));
  DownloadQueue queue(store, StoreLimits{0, 0});
  ASSERT_TRUE(queue.Load(&message));
  ASSERT_TRUE(queue.Enqueue(Lesson(), &message));
  RunAll(queue);
  const std::string damaged = "lesson/kuai/" + PageName(1);
  {
    std::fstream file(store.PathOf(damaged), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(7);
    file.put(static_cast<char>(m_movies[0][7] ^ 1));
  }
  const auto id = queue.Repair(kKey, store.Verify(kKey), &message);
  ASSERT_TRUE(id) << message;
  std::atomic<bool> pause{false};
  queue.SetStageHook([&](QueueStage stage, uint64_t) {
    if (stage == QueueStage::BodyWritten) pause = true;
  });
  EXPECT_TRUE(queue.RunNext(&pause));
  queue.SetStageHook({});
  ASSERT_TRUE(queue.Pause(*id));
  // As if the process had ended before the partial file took a byte.
  std::filesystem::remove(store.PartialOf(damaged));
  ASSERT_TRUE(queue.Resume(*id));
  RunAll(queue);
  ExpectKeptWhole(store);
  EXPECT_EQ(Requests(1, 200), 3) << m_server->LogText();
}

// A movie changed on the server: revalidation finds it alone, with 304s for
// the others, and the update keeps the lesson playable until the new file
// is in place.
TEST_F(KeptLessonTest, ChangedMovieIsFoundAndFetchedAgainAlone) {
  ContentStore store(StoreDir());
  std::string message;
  ASSERT_TRUE(store.Open(&message));
  DownloadQueue queue(store, StoreLimits{0, 0});
  ASSERT_TRUE(queue.Load(&message));
  ASSERT_TRUE(queue.Enqueue(Lesson(), &message));
  RunAll(queue);

  std::vector<std::string> changed;
  ASSERT_TRUE(queue.Revalidate(kKey, &changed));
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(Requests(1, 304), 1) << m_server->LogText();

  m_movies[2][0] = 'C';
  m_movies[2].resize(kMovieBytes - 10);
  test::WriteBytes((m_dir / "content" / "lesson" / kKey / "0010" / PageName(3)).string(),
                   m_movies[2]);
  ASSERT_TRUE(queue.Revalidate(kKey, &changed));
  EXPECT_EQ(changed, std::vector<std::string>{"lesson/kuai/" + PageName(3)});
  ASSERT_TRUE(queue.Update(kKey, changed, &message)) << message;
  EXPECT_TRUE(store.LooksWhole(kKey));
  RunAll(queue);
  ExpectKeptWhole(store);
  EXPECT_EQ(Requests(1, 200), 1);
  EXPECT_EQ(Requests(2, 200), 1);
  EXPECT_EQ(Requests(1, 304), 2);

  // No server: nothing is concluded.
  m_server.reset();
  changed.clear();
  EXPECT_FALSE(queue.Revalidate(kKey, &changed));
  m_server = std::make_unique<test::ServerProcess>();  // for TearDown
}

// ----------------------------------------------------------- no room

TEST_F(KeptLessonTest, StorageLimitStopsWithAMessageAndNothingHalfKept) {
  ContentStore store(StoreDir());
  std::string message;
  ASSERT_TRUE(store.Open(&message));
  DownloadQueue queue(store, StoreLimits{kMovieBytes + kMovieBytes / 2, 0});
  ASSERT_TRUE(queue.Load(&message));
  const auto id = queue.Enqueue(Lesson(), &message);
  ASSERT_TRUE(id);
  RunAll(queue);
  ASSERT_TRUE(queue.Job(*id));
  EXPECT_EQ(queue.Job(*id)->state, JobState::Failed);
  EXPECT_EQ(queue.Job(*id)->message, kLimitMessage);
  EXPECT_FALSE(store.Manifest().Lesson(kKey));
  EXPECT_FALSE(store.LooksWhole(kKey));
  EXPECT_LE(store.KeptBytes(), kMovieBytes + kMovieBytes / 2);
  // The second movie was refused at its head: none of it was stored.
  EXPECT_FALSE(test::Exists(store.PathOf("lesson/kuai/" + PageName(2))));

  // Cancelling gives back what the job stored.
  ASSERT_TRUE(queue.Cancel(*id));
  EXPECT_EQ(store.KeptBytes(), 0u);
  EXPECT_FALSE(test::Exists(store.PathOf("lesson/kuai/" + PageName(1))));
}

// A small file system of its own; skipped where mounting is not allowed.
class SmallDisk {
 public:
  SmallDisk(const fs::path& where, const char* options) : m_where(where) {
    fs::create_directories(where);
    m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }
  bool MakeReadOnly() {
    return ::mount("tmpfs", m_where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path m_where;
  bool m_mounted = false;
};

TEST_F(KeptLessonTest, FullDiskStopsWithAMessage) {
  SmallDisk disk(StoreDir(), "size=5m");
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs may be mounted here";
  ContentStore store(StoreDir());
  std::string message;
  ASSERT_TRUE(store.Open(&message));
  DownloadQueue queue(store, StoreLimits{0, 0});
  ASSERT_TRUE(queue.Load(&message));
  const auto id = queue.Enqueue(Lesson(), &message);
  ASSERT_TRUE(id);
  RunAll(queue);
  ASSERT_TRUE(queue.Job(*id));
  EXPECT_EQ(queue.Job(*id)->state, JobState::Failed);
  EXPECT_EQ(queue.Job(*id)->message, kDiskFullMessage);
  EXPECT_FALSE(store.Manifest().Lesson(kKey));
  for (const KeptFile& file : store.Manifest().files) {
    EXPECT_EQ(ReadFileBytes(store.PathOf(file.path)).size(), file.size) << file.path;
  }
}

TEST_F(KeptLessonTest, UnwritableStoreSaysSoAndKeepsNothing) {
  // A folder that cannot be made at all.
  test::WriteBytes((m_dir / "plain-file").string(), "x");
  ContentStore blocked((m_dir / "plain-file" / "store").string());
  std::string message;
  EXPECT_FALSE(blocked.Open(&message));
  EXPECT_NE(message.find("无法写入保存课程的文件夹“"), std::string::npos) << message;

  // A folder that goes read-only under a running queue.
  SmallDisk disk(StoreDir(), "size=64m");
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs may be mounted here";
  ContentStore store(StoreDir());
  ASSERT_TRUE(store.Open(&message));
  DownloadQueue queue(store, StoreLimits{0, 0});
  ASSERT_TRUE(queue.Load(&message));
  const auto id = queue.Enqueue(Lesson(), &message);
  ASSERT_TRUE(id);
  ASSERT_TRUE(disk.MakeReadOnly());
  RunAll(queue);
  ASSERT_TRUE(queue.Job(*id));
  EXPECT_NE(queue.Job(*id)->message.find("无法写入保存课程的文件夹“"), std::string::npos)
      << queue.Job(*id)->message;
  EXPECT_TRUE(store.Manifest().files.empty());
}

// ------------------------------------------------------ the user's hand

TEST_F(KeptLessonTest, PausedFileResumesWithARangeAndCancelLeavesNothing) {
  ContentStore store(StoreDir());
  std::string message;
  ASSERT_TRUE(store.Open(&message));
  DownloadQueue queue(store, StoreLimits{0, 0});
  ASSERT_TRUE(queue.Load(&message));
  const auto id = queue.Enqueue(Lesson(), &message);
  ASSERT_TRUE(id);
  std::atomic<bool> pause{false};
  queue.SetStageHook([&](QueueStage stage, uint64_t) {
    if (stage == QueueStage::BodyWritten) pause = true;
  });
  EXPECT_TRUE(queue.RunNext(&pause));
  queue.SetStageHook({});
  ASSERT_TRUE(queue.Pause(*id));
  EXPECT_FALSE(queue.RunNext());  // nothing waits
  const uint64_t held = queue.HeldBytes(*queue.Job(*id));
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, kMovieBytes);

  ASSERT_TRUE(queue.Resume(*id));
  EXPECT_TRUE(queue.RunNext());
  EXPECT_EQ(Requests(1, 206), 1) << m_server->LogText();
  EXPECT_TRUE(store.Manifest().File("lesson/kuai/" + PageName(1)));

  // Half of the second file, then cancel: no file of the job is left.
  pause = false;
  queue.SetStageHook([&](QueueStage stage, uint64_t) {
    if (stage == QueueStage::BodyWritten) pause = true;
  });
  EXPECT_TRUE(queue.RunNext(&pause));
  ASSERT_TRUE(queue.Pause(*id));
  ASSERT_TRUE(queue.Cancel(*id));
  EXPECT_TRUE(queue.Jobs().empty());
  EXPECT_TRUE(store.Manifest().files.empty());
  EXPECT_FALSE(fs::exists(store.PathOf("lesson/kuai/" + PageName(1))));
  EXPECT_FALSE(fs::exists(store.PartialOf("lesson/kuai/" + PageName(2))));
}

}  // namespace
}  // namespace zorva
