// A lesson as the store keeps it, from the page list the lesson request
// answers, the state the tree shows for it, and its movies played from the
// store.

#include "lessons/lesson_keeping.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp936.h"
#include "core/sha256.h"
#include "lessons/catalogue.h"
#include "lessons/kept_movies.h"
#include "net/movie_fetch.h"
#include "support/file_bytes.h"

namespace zorva {
namespace {

TEST(LessonToKeep, TakesThePagesAsPlaybackPlaysThem) {
  const Text reply = FromUtf8(
      "<pages dir=\"pinyin\"><file order=\"2\" name=\"第二页.swf\" delay_time=\"6\"/>"
      "<file order=\"1\" name=\"page01.html\" delay_time=\"0\"/></pages>");
  const CatalogueEntry entry{FromUtf8("声母"), Text("pinyin"), Text("lesson"), Text()};
  std::string message;
  const auto lesson = LessonToKeepFrom(Text("http://h:1"), entry, reply, &message);
  ASSERT_TRUE(lesson) << message;
  EXPECT_EQ(lesson->key, "pinyin");
  EXPECT_EQ(lesson->title, "声母");
  EXPECT_EQ(lesson->pageList, reply.str());
  ASSERT_EQ(lesson->movies.size(), 2u);
  // ".html" is read as ".swf", in the page list's order.
  EXPECT_EQ(lesson->movies[0].storePath, "lesson/pinyin/page01.swf");
  EXPECT_EQ(lesson->movies[0].url, "http://h:1/lesson/pinyin/0010/page01.swf");
  // A name in code page 936 is kept under its UTF-8 name and asked for
  // with its code page 936 bytes, as playback asks.
  EXPECT_EQ(lesson->movies[1].storePath, "lesson/pinyin/第二页.swf");
  EXPECT_EQ(lesson->movies[1].url, "http://h:1/lesson/pinyin/0010/%B5%DA%B6%FE%D2%B3.swf");

  EXPECT_FALSE(LessonToKeepFrom(Text("http://h:1"), entry, Text("<pages></pages>"), &message));
  EXPECT_NE(message.find("没有页面"), std::string::npos);
}

TEST(KeepStatus, ShowsWhatTheStoreHolds) {
  char pattern[] = "/tmp/zorva-keeping-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  ContentStore store(dir + "/store");
  std::string message;
  ASSERT_TRUE(store.Open(&message));
  DownloadQueue queue(store, StoreLimits{0, 0});
  ASSERT_TRUE(queue.Load(&message));

  EXPECT_EQ(KeepStatusOf(store, queue, "a").state, KeepState::OnlineOnly);

  test::WriteBytes(store.PathOf("lesson/a/p.swf"), "12345");
  store.EditManifest().Keep(KeptFile{"lesson/a/p.swf", 5, std::string(64, '0'), "", "", "u"});
  store.EditManifest().Keep(KeptLesson{"a", "A", {"lesson/a/p.swf"}});
  EXPECT_EQ(KeepStatusOf(store, queue, "a").state, KeepState::Kept);
  test::WriteBytes(store.PathOf("lesson/a/p.swf"), "123");
  EXPECT_EQ(KeepStatusOf(store, queue, "a").state, KeepState::Damaged);

  ASSERT_TRUE(queue.Enqueue(LessonToKeep{"b", "B", "<pages/>", {{"lesson/b/p.swf", "http://h/p"}}},
                            &message));
  const KeepStatus downloading = KeepStatusOf(store, queue, "b");
  EXPECT_EQ(downloading.state, KeepState::Downloading);
  EXPECT_EQ(downloading.percent, 0);
  ASSERT_TRUE(queue.Pause(queue.JobFor("b")->id));
  EXPECT_TRUE(KeepStatusOf(store, queue, "b").stopped);
  EXPECT_NE(KeepStatusTip(KeepStatusOf(store, queue, "b")).find("下载已停止"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// A kept movie comes from the store, without the network, and only whole.
TEST(KeptMovies, PlayFromTheStoreOnlyWhole) {
  char pattern[] = "/tmp/zorva-kept-movies-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string url = "http://127.0.0.1:9/lesson/a/0010/p.swf";  // nothing listens there
  test::WriteBytes(dir + "/lesson/a/p.swf", "FWS movie");
  StoreManifest manifest;
  manifest.Keep(KeptFile{"lesson/a/p.swf", 9, Sha256Hex("FWS movie"), "", "", url});
  const KeptMovies movies(dir, manifest);
  EXPECT_EQ(movies.Read(url), "FWS movie");
  EXPECT_EQ(movies.Read("http://127.0.0.1:9/other.swf"), std::nullopt);

  SetKeptMovieSource([&](const std::string& asked) { return movies.Read(asked); });
  EXPECT_EQ(FetchMovie(Text(url)), "FWS movie");
  test::WriteBytes(dir + "/lesson/a/p.swf", "FWS moviE");  // same size, one byte off
  EXPECT_EQ(movies.Read(url), std::nullopt);
  EXPECT_EQ(FetchMovie(Text(url)), std::nullopt);  // asked of the server, which is not there
  SetKeptMovieSource({});
  std::filesystem::remove_all(dir);
}

// Offline a kept lesson's page list comes from the store, only whole; the
// catalogue last seen online reads back with its server, and a file that
// is not one reads as nothing.
TEST(Offline, PageListAndCatalogueComeFromThisComputer) {
  char pattern[] = "/tmp/zorva-offline-lessons-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string list = "<pages><file order=\"1\" name=\"p.swf\"/></pages>";
  test::WriteBytes(dir + "/lesson/a/pages.xml", list);
  StoreManifest manifest;
  manifest.Keep(KeptFile{"lesson/a/pages.xml", list.size(), Sha256Hex(list), "", "", ""});
  manifest.Keep(KeptLesson{"a", "A", {"lesson/a/pages.xml"}});
  test::WriteBytes(dir + "/manifest.txt", WriteManifest(manifest));
  EXPECT_EQ(KeptPageList(dir, Text("a")).str(), list);
  EXPECT_TRUE(KeptPageList(dir, Text("b")).IsEmpty());
  test::WriteBytes(dir + "/lesson/a/pages.xml", "<pages/>" + list.substr(8));  // same size
  EXPECT_TRUE(KeptPageList(dir, Text("a")).IsEmpty());

  const std::string seen = dir + "/" + kSeenCatalogueName;
  EXPECT_TRUE(ReadSeenCatalogue(seen).catalogue.IsEmpty());
  ASSERT_TRUE(SaveSeenCatalogue(seen, {Text("http://host:8"), Text("<catalogue>\n</catalogue>")}));
  const SeenCatalogue back = ReadSeenCatalogue(seen);
  EXPECT_EQ(back.baseAddress.str(), "http://host:8");
  EXPECT_EQ(back.catalogue.str(), "<catalogue>\n</catalogue>");
  EXPECT_FALSE(SaveSeenCatalogue(seen, {Text("http://a\nb"), Text("x")}));
  for (const std::string& bad :
       {std::string("no address line"), std::string(kSeenCatalogueLimit + 1, '\n')}) {
    test::WriteBytes(seen, bad);
    EXPECT_TRUE(ReadSeenCatalogue(seen).catalogue.IsEmpty());
    EXPECT_TRUE(ReadSeenCatalogue(seen).baseAddress.IsEmpty());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zorva
