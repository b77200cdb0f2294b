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
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "controls/movie_storage.h"
#include "controls/ruffle_player.h"
#include "controls/web_engine.h"
#include "support/file_bytes.h"
#include "support/server_process.h"
#include "support/swf_writer.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::PutLe16;
using test::PutLe32;
using test::SwfTag;

constexpr int kWaitMs = 30000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "saved_data_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    PrepareWebEngine();
    return new QApplication(argc, argv);
  }();
  return *app;
}

// ActionScript 2 byte code, written out.
struct Actions {
  std::string code;

  Actions& Op(uint8_t op) {
    code += static_cast<char>(op);
    return *this;
  }
  Actions& Push(const std::string& value) {
    std::string body = std::string(1, '\0') + value + std::string(1, '\0');
    return Long(0x96, body);
  }
  Actions& PushInt(int32_t value) {
    std::string body(1, '\x07');
    PutLe32(body, static_cast<uint32_t>(value));
    return Long(0x96, body);
  }
  Actions& PushUndefined() { return Long(0x96, std::string(1, '\x03')); }
  Actions& Long(uint8_t op, const std::string& body) {
    code += static_cast<char>(op);
    PutLe16(code, static_cast<uint32_t>(body.size()));
    code += body;
    return *this;
  }
  Actions& Branch(uint8_t op, int16_t offset) {
    std::string body;
    PutLe16(body, static_cast<uint16_t>(offset));
    return Long(op, body);
  }
  Actions& GotoAndStop(uint16_t frame) {
    std::string body;
    PutLe16(body, frame);
    return Long(0x81, body).Op(0x07);
  }
  // so.data.visits = value; so.flush();
  Actions& SaveVisits(int32_t value) {
    Push("so").Op(0x1C).Push("data").Op(0x4E).Push("visits").PushInt(value).Op(0x4F);
    return PushInt(0).Push("so").Op(0x1C).Push("flush").Op(0x52).Op(0x17);
  }
};

// var so = SharedObject.getLocal("zorva_visits");
// if (so.data.visits == undefined) { save 1; gotoAndStop(2) }
// else { save 2; gotoAndStop(3) }
std::string SharedObjectMovie() {
  Actions found;
  found.SaveVisits(2).GotoAndStop(2);
  Actions notFound;
  notFound.SaveVisits(1).GotoAndStop(1);
  notFound.Branch(0x99, static_cast<int16_t>(found.code.size()));
  Actions all;
  all.Push("so").Push("zorva_visits").PushInt(1).Push("SharedObject").Op(0x1C);
  all.Push("getLocal").Op(0x52).Op(0x1D);
  all.Push("so").Op(0x1C).Push("data").Op(0x4E).Push("visits").Op(0x4E).PushUndefined();
  all.Op(0x49).Op(0x12);  // Equals2, Not: jump when a value was found
  all.Branch(0x9D, static_cast<int16_t>(notFound.code.size()));
  all.code += notFound.code + found.code;
  all.Op(0x00);
  test::SwfSpec spec;
  spec.version = 8;
  spec.frames = 3;
  spec.frameRate = 12;
  return test::PlainSwf(spec, SwfTag(12, all.code));
}

class SavedData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    const auto content = fs::path(::testing::TempDir()) / "saved_data_content";
    fs::create_directories(content / "lesson" / "d" / "0010");
    std::ofstream(content / "lesson" / "d" / "0010" / "visits.swf", std::ios::binary)
        << SharedObjectMovie();
    test::ServerProcess::Options options;
    options.contentDir = content.string();
    server = new test::ServerProcess(options);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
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
};

test::ServerProcess* SavedData::server = nullptr;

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
    storage.Set("key", "value");
    storage.Set("huge", QString(MovieStorage::kLargest, 'x'));
  }
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    aside += entry.path().filename().string().starts_with("movies.json.damaged-");
  }
  EXPECT_EQ(aside, 1);
  MovieStorage again(file);
  EXPECT_EQ(again.Items(), (QJsonObject{{"key", "value"}}));
  again.Remove("key");
  EXPECT_TRUE(MovieStorage(file).Items().isEmpty());
}

}  // namespace
}  // namespace zorva
