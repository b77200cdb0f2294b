// What movies save for themselves (local shared objects), kept for each
// learner: a generated movie looks for its shared object, shows whether it
// found one (it stops at its second frame when not, at its third when it
// did) and saves one. Played on the real web player from a real
// zorva-server.
//
// ZORVA_SAVED_DATA_DIR and ZORVA_SAVED_DATA_RUN ("first" or "second") split
// the case over two processes sharing one folder, as a program started again
// would; without them both runs happen in this process.
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWebEnginePage>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/movie_storage.h"
#include "player/player_scheme.h"
#include "player/ruffle_player.h"
#include "player/web_engine.h"
#include "support/file_bytes.h"
#include "support/server_process.h"
#include "support/swf_actions.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::Actions;
using test::SharedObjectMovie;
using test::SwfTag;

constexpr int kWaitMs = 30000;

QApplication& App() { return test::TestApp("saved_data_test", {.before = PrepareWebEngine}); }

// A movie that tries to leave the player page: script through getURL,
// script through ExternalInterface, the page sent to another server, and a
// new window; then it saves a shared object of its own, as any movie may.
std::string LeavingMovie(const std::string& elsewhere) {
  const std::string script =
      "localStorage.setItem('stolen','1');location.href='" + elsewhere + "/script'";
  Actions all;
  all.Long(0x83, "javascript:" + script + std::string(1, '\0') + std::string(1, '\0'));
  all.Push("function(){" + script + "}").PushInt(1).Push("flash").Op(0x1C);
  all.Push("external").Op(0x4E).Push("ExternalInterface").Op(0x4E);
  all.Push("call").Op(0x52).Op(0x17);
  all.Long(0x83, elsewhere + "/self" + std::string(1, '\0') + "_self" + std::string(1, '\0'));
  all.Long(0x83, elsewhere + "/blank" + std::string(1, '\0') + "_blank" + std::string(1, '\0'));
  all.Push("so").Push("zorva_visits").PushInt(1).Push("SharedObject").Op(0x1C);
  all.Push("getLocal").Op(0x52).Op(0x1D);
  all.SaveVisits(1);
  all.Op(0x00);
  test::SwfSpec spec;
  spec.version = 8;
  spec.frames = 2;
  spec.frameRate = 12;
  spec.stopFrames = {1};
  return test::PlainSwf(spec, SwfTag(12, all.code));
}

// A loopback port that only counts who comes.
class CountingListener {
 public:
  CountingListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(m_fd, 16);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
  }
  ~CountingListener() { ::close(m_fd); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  int Visits() {
    for (int fd; (fd = ::accept(m_fd, nullptr, nullptr)) >= 0;) {
      ::close(fd);
      ++m_visits;
    }
    return m_visits;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
  int m_visits = 0;
};

class SavedData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    // A folder of this process's own: ctest runs the cases side by side,
    // and each writes a movie that names its own listener.
    contentDir = new test::TempDir("zorva-saved-data-content");
    const auto content = contentDir->path();
    fs::create_directories(content / "lesson" / "d" / "0010");
    std::ofstream(content / "lesson" / "d" / "0010" / "visits.swf", std::ios::binary)
        << SharedObjectMovie();
    elsewhere = new CountingListener;
    std::ofstream(content / "lesson" / "d" / "0010" / "leaving.swf", std::ios::binary)
        << LeavingMovie(elsewhere->Url());
    test::ServerProcess::Options options;
    options.contentDir = content.string();
    server = new test::ServerProcess(options);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    delete elsewhere;
    elsewhere = nullptr;
    delete contentDir;
    contentDir = nullptr;
  }

  // Plays the movie for the learner whose saved data is in file and
  // answers whether the movie found its shared object.
  static bool PlayFor(const std::string& file) {
    RufflePlayer player;
    player.KeepSavedData(Text(file));
    player.resize(320, 240);
    player.show();
    player.LoadMovie(0, Text(server->BaseUrl()) + "/lesson/d/0010/visits.swf");
    player.Play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.CurrentFrame() >= 1; }, kWaitMs));
    QTest::qWait(300);  // at rest on the frame the movie chose
    const bool found = player.CurrentFrame() == 2;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.SavedData().Items().isEmpty(); }, kWaitMs))
        << "the flush reached the program";
    return found;
  }

  static test::ServerProcess* server;
  static test::TempDir* contentDir;
  static CountingListener* elsewhere;
};

test::ServerProcess* SavedData::server = nullptr;
test::TempDir* SavedData::contentDir = nullptr;
CountingListener* SavedData::elsewhere = nullptr;

// The movie runs, saves what it may, and goes nowhere: the view stays on
// the player page, the other server never hears from it, and the
// learner's saves hold only what the movie saved.
TEST_F(SavedData, AMovieCannotLeaveThePlayerPage) {
  ASSERT_TRUE(RufflePlayer::Available()) << "the player's files are not beside the build";
  if (std::getenv("ZORVA_SAVED_DATA_RUN")) GTEST_SKIP() << "one process is enough";
  const fs::path dir = fs::path(::testing::TempDir()) / "saved_data_leaving";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "movies.json").string();
  test::WriteBytes(file, R"({"items":{"kept":"1"},"zorva-movie-storage":1})");
  RufflePlayer player;
  player.KeepSavedData(Text(file));
  player.resize(320, 240);
  player.show();
  player.LoadMovie(0, Text(server->BaseUrl()) + "/lesson/d/0010/leaving.swf");
  player.Play();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.SavedData().Items().size() == 2; }, kWaitMs))
      << "the movie ran to its save";
  QTest::qWait(2000);  // time for anything it started to arrive
  EXPECT_TRUE(PlayerSchemeHandler::IsPageUrl(player.page()->url()))
      << player.page()->url().toString().toStdString();
  EXPECT_EQ(elsewhere->Visits(), 0);
  const QStringList keys = player.SavedData().Items().keys();
  ASSERT_EQ(keys.size(), 2) << keys.join(' ').toStdString();
  EXPECT_TRUE(keys.contains("kept"));
  EXPECT_FALSE(keys.contains("stolen"));
  EXPECT_TRUE(player.PageReady());
}

TEST_F(SavedData, EachLearnerFindsTheirOwnAcrossARestart) {
  ASSERT_TRUE(RufflePlayer::Available()) << "the player's files are not beside the build";
  const char* given = std::getenv("ZORVA_SAVED_DATA_DIR");
  const std::string run =
      std::getenv("ZORVA_SAVED_DATA_RUN") ? std::getenv("ZORVA_SAVED_DATA_RUN") : "";
  const fs::path dir =
      given ? fs::path(given) : fs::path(::testing::TempDir()) / "saved_data_learners";
  if (!given || run == "first") {
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_FALSE(PlayFor((dir / "ann.json").string())) << "nothing saved yet";
    EXPECT_FALSE(PlayFor((dir / "bob.json").string())) << "ann's data is not bob's";
    struct stat info {};
    ASSERT_EQ(::stat((dir / "ann.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  if (!given || run == "second") {
    EXPECT_TRUE(PlayFor((dir / "ann.json").string())) << "ann finds what the movie saved";
    EXPECT_EQ(MovieStorage(QString::fromStdString((dir / "ann.json").string())).Items().size(), 1);
  }
}

// A damaged file is set aside and the movies start afresh; an item past
// the limit is not kept.
TEST(MovieStorageFile, DamagedFileIsSetAsideAndTheLimitHolds) {
  const fs::path dir = fs::path(::testing::TempDir()) / "movie_storage_file";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const QString file = QString::fromStdString((dir / "movies.json").string());
  test::WriteBytes(file.toStdString(), "{\"zorva-movie-storage\": 1, \"items\": {\"k\": 3}}");
  {
    MovieStorage storage(file);
    EXPECT_TRUE(storage.Items().isEmpty());
    EXPECT_TRUE(storage.Set("key", "value"));
    EXPECT_FALSE(storage.Set("huge", QString(MovieStorage::kLargest, 'x')));
  }
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    aside += entry.path().filename().string().starts_with("movies.json.damaged-");
  }
  EXPECT_EQ(aside, 1);
  MovieStorage again(file);
  EXPECT_EQ(again.Items(), (QJsonObject{{"key", "value"}}));
  again.Remove("key");
  again.Flush();
  EXPECT_TRUE(MovieStorage(file).Items().isEmpty());
}

// A file damaged at every start leaves a few copies for support, not one
// per start.
TEST(MovieStorageFile, AFewDamagedCopiesAreKept) {
  const fs::path dir = fs::path(::testing::TempDir()) / "movie_storage_damaged";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const QString file = QString::fromStdString((dir / "movies.json").string());
  for (int start = 0; start < 6; ++start) {
    test::WriteBytes(file.toStdString(), "{ damaged " + std::to_string(start));
    MovieStorage storage(file);
  }
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(dir)) copies.push_back(entry.path().string());
  std::sort(copies.begin(), copies.end());
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(test::ReadFileBytes(copies.back()), "{ damaged 5") << "the newest are kept";
}

// The limit counts the bytes the file holds, whatever the characters: a
// storage filled to the limit is written, read back whole at the next start,
// and one byte more is refused, the item keeping what it had.
struct LimitRow {
  const char* name;
  QString unit;  // repeated to fill the value
};

class MovieStorageLimit : public ::testing::TestWithParam<LimitRow> {};

TEST_P(MovieStorageLimit, FileAtTheLimitReadsBackAndOneByteMoreIsRefused) {
  // A folder per row: ctest runs the rows side by side.
  const fs::path dir =
      fs::path(::testing::TempDir()) / (std::string("movie_storage_limit_") + GetParam().name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const QString file = QString::fromStdString((dir / "movies.json").string());
  const QString unit = GetParam().unit;
  const qsizetype unitBytes = MovieStorage::ItemBytes("", unit) - 6;
  const qsizetype room = MovieStorage::kLargest - MovieStorage::ItemBytes("k", "");
  QString value = unit.repeated(room / unitBytes) + QString(room % unitBytes, 'a');
  {
    MovieStorage storage(file);
    ASSERT_TRUE(storage.Set("k", value));
    EXPECT_EQ(storage.Size(), MovieStorage::kLargest);
    EXPECT_FALSE(storage.Set("k", value + "a"));
    EXPECT_FALSE(storage.Set("k2", ""));
    EXPECT_EQ(storage.Items().value("k").toString(), value);
    storage.Flush();
    // {"items":{"k":"..."},"zorva-movie-storage":1}: the items as counted,
    // less the comma after the last one, in 36 bytes of envelope.
    EXPECT_EQ(static_cast<qsizetype>(fs::file_size(dir / "movies.json")),
              MovieStorage::kLargest - 1 + 36);
  }
  MovieStorage again(file);
  EXPECT_EQ(again.Items().value("k").toString(), value);
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename(), "movies.json") << "nothing was set aside";
  }
}

const LimitRow kLimitRows[] = {
    {"Ascii", "x"},
    {"Chinese", QString::fromUtf8("中")},
    {"ControlCharacter", QString(QChar(1))},
    {"LineBreak", "\n"},
    {"QuoteAndBackslash", "\"\\"},
    {"Delete", QString(QChar(0x7f))},
    {"OutsideTheBasicPlane", QString::fromUtf8("😀")},
    {"LoneSurrogate", QString(QChar(0xd800))},
};

INSTANTIATE_TEST_SUITE_P(Characters, MovieStorageLimit, ::testing::ValuesIn(kLimitRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Changes reach the file by themselves within about a second, without
// waiting for the storage to end, and a program killed after that keeps
// them. The writing happens on another thread: the caller never waits.
TEST(MovieStorageFile, ChangesReachTheFileSoonWithoutAnEnd) {
  const fs::path dir = fs::path(::testing::TempDir()) / "movie_storage_soon";
  const char* child = std::getenv("ZORVA_STORAGE_CHILD");
  if (child) {
    // The program to be killed: it saves and then keeps running.
    static MovieStorage* storage = new MovieStorage(QString::fromUtf8(child));
    for (int i = 0; i < 41; ++i) storage->Set(QString("item%1").arg(i), QString(i, 'v'));
    std::printf("saved\n");
    std::fflush(stdout);
    QTest::qSleep(60000);
    return;
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "movies.json").string();
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("ZORVA_STORAGE_CHILD", QString::fromStdString(file));
  process.setProcessEnvironment(environment);
  process.start(QFile::symLinkTarget("/proc/self/exe"),
                {"--gtest_filter=MovieStorageFile.ChangesReachTheFileSoonWithoutAnEnd"});
  ASSERT_TRUE(process.waitForReadyRead(kWaitMs));
  bool written = false;
  for (int waited = 0; !written && waited < kWaitMs; waited += 50) {
    written = MovieStorage(QString::fromStdString(file)).Items().size() == 41;
    if (!written) QTest::qSleep(50);
  }
  EXPECT_TRUE(written);
  process.kill();
  process.waitForFinished();
  const MovieStorage after(QString::fromStdString(file));
  EXPECT_EQ(after.Items().value("item40").toString(), QString(40, 'v'));
}

}  // namespace
}  // namespace zorva
