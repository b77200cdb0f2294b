// The movies fetched ahead, from a real zorva-server.
#include "player/movie_cache.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "player/movie_loader.h"
#include "support/scripted_server.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

class MovieCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "movie_cache_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    // A folder of the case's own: ctest runs the cases side by side, and
    // one rewriting a movie another serves reads as an empty movie.
    dir = content.path() / "lesson" / "d" / "0010";
    std::filesystem::create_directories(dir);
    for (const char* page : {"a.swf", "b.swf", "c.swf"}) Write(page, std::string("movie ") + page);
    test::ServerProcess::Options options;
    options.contentDir = content.str();
    server = std::make_unique<test::ServerProcess>(options);
  }

  void Write(const char* page, const std::string& bytes) {
    std::ofstream(dir / page, std::ios::binary) << bytes;
  }
  Text Url(const char* page) const { return Text(server->BaseUrl()) + "/lesson/d/0010/" + page; }

  // What a loader handed the fetch gives.
  static MovieCache::Bytes Arrive(RunningFetch fetch) {
    MovieLoader loader;
    bool done = false;
    MovieCache::Bytes bytes;
    loader.Watch(std::move(fetch), [&](MovieCache::Bytes b) {
      bytes = std::move(b);
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return bytes;
  }

  test::TempDir content{"zorva-movie-cache"};
  std::filesystem::path dir;
  std::unique_ptr<test::ServerProcess> server;
  MovieCache cache;
};

TEST_F(MovieCacheTest, ExpectedMovieArrivesFromTheFetchAheadOnce) {
  cache.Expect({Url("a.swf")});
  std::optional<RunningFetch> fetch = cache.Take(Url("a.swf"));
  ASSERT_TRUE(fetch);
  fetch->result.waitForFinished();
  // Gone from the server since: the bytes come from the fetch ahead.
  std::filesystem::remove(dir / "a.swf");
  EXPECT_EQ(Arrive(*fetch), std::optional<std::string>("movie a.swf"));
  EXPECT_FALSE(cache.Take(Url("a.swf"))) << "taken once";
  EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(MovieCacheTest, MovieNotExpectedIsNotThere) {
  cache.Expect({Url("a.swf")});
  EXPECT_FALSE(cache.Take(Url("b.swf")));
  EXPECT_EQ(cache.Size(), 1u);
}

TEST_F(MovieCacheTest, ANewListDropsTheOthersAndKeepsTheBound) {
  cache.Expect({Url("a.swf"), Url("b.swf")});
  cache.Expect({Url("b.swf"), Url("c.swf"), Url("a.swf")});
  EXPECT_EQ(cache.Size(), MovieCache::kMovies);
  EXPECT_FALSE(cache.Take(Url("a.swf"))) << "beyond the bound";
  std::optional<RunningFetch> b = cache.Take(Url("b.swf"));
  ASSERT_TRUE(b);
  EXPECT_EQ(Arrive(*b), std::optional<std::string>("movie b.swf"));
  // A new lesson: nothing of the last one stays.
  cache.Expect({});
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_FALSE(cache.Take(Url("c.swf")));
}

TEST_F(MovieCacheTest, FailedFetchAheadArrivesAsNothing) {
  cache.Expect({Url("missing.swf")});
  std::optional<RunningFetch> fetch = cache.Take(Url("missing.swf"));
  ASSERT_TRUE(fetch);
  EXPECT_EQ(Arrive(*fetch), std::nullopt);
}

}  // namespace
}  // namespace zorva

namespace zorva {
namespace {

// A large movie fetched ahead that playback took and then abandoned (the
// user went on before it arrived) stops its transfer at once, not at its
// size limit or the stall time-out: the server, trickling the body, sees
// the connection closed within a second.
TEST_F(MovieCacheTest, AnAbandonedFetchThatPlaybackTookStopsItsTransfer) {
  test::ScriptedServer trickle;
  test::ScriptedReply reply = test::ScriptedReply::Ok("FWS", /*contentLength=*/false);
  reply.head += "\r\nContent-Length: 50000000";
  reply.end = test::ReplyEnd::Drip;
  trickle.On("/lesson/d/0010/big.swf", reply);
  const Text url(trickle.Base() + "/lesson/d/0010/big.swf");

  cache.Expect({url});
  std::optional<RunningFetch> fetch = cache.Take(url);
  ASSERT_TRUE(fetch);
  MovieLoader loader;
  bool done = false;
  loader.Watch(std::move(*fetch), [&](MovieCache::Bytes) { done = true; });
  // The body is on its way: a drop or two has come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !trickle.Requests().empty(); }, 10000));
  QTest::qWait(700);
  ASSERT_EQ(trickle.Ended(), 0) << "the transfer ended before it was abandoned";

  loader.Abandon();
  const auto abandoned = std::chrono::steady_clock::now();
  EXPECT_TRUE(QTest::qWaitFor([&] { return trickle.Ended() == 1; }, 1000))
      << "the connection was still open a second after the abandon";
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - abandoned);
  RecordProperty("closed_after_ms", static_cast<int>(waited.count()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(done) << "an abandoned fetch still reported";
}

}  // namespace
}  // namespace zorva
