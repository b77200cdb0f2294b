// The transfer, the request builders and the server selection against the
// real zorva-server with its sample content.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/cp936.h"
#include "net/recording_status.h"
#include "net/server_selection.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "support/file_bytes.h"
#include "support/scripted_server.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::ServerProcess;

// Starts the real server with its sample content; a port of 0 means it did not come up, so the
// test stops there.
TEST(WithServer, ProbeAnswersExactly) {
  ServerProcess server;
  ASSERT_NE(server.Port(), 0);
  EXPECT_EQ(FetchText(requests::Probe(Text(server.BaseUrl()))), "your internet is ok!");
}

TEST(WithServer, DownloadsTheProgramJobFileByteForByte) {
  ServerProcess server;
  ASSERT_NE(server.Port(), 0);
  const test::TempDir temp("zorva-with-server");
  const std::string dir = temp.str();
  ASSERT_FALSE(dir.empty());
  test::RecordingStatus status;
  test::RecordingProgress progress;
  // DownloadFile reports through the recording status and progress objects, which the test
  // inspects afterwards.
  EXPECT_EQ(DownloadFile(Text(server.BaseUrl()), requests::kProgramJobPath, Text(dir), &progress,
                         &status),
            kDownloadFinished);
  const std::string expected =
      test::ReadFileBytes(fs::path(server.ContentDir()) / "dl" / "download.xml");
  // An empty expected file would make the byte comparison pass trivially, so it is refused.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(test::ReadFileBytes(fs::path(dir) / "dl" / "download.xml"), expected);
  EXPECT_EQ(ToUtf8(status.texts.back()), "完成下载文件:download.xml");
  // The progress upper bound is the size in hundreds of bytes, rounded down: a 250-byte file would
  // give 2.
  EXPECT_EQ(progress.upper, static_cast<int>(expected.size() / 100));
}

TEST(WithServer, SelectsThePrefixedListenerWhenTheOthersAreDown) {
  ServerProcess::Options options;
  // The server listens under a path prefix, and the base URL it reports includes that prefix, so
  // the probe only reaches it through that base.
  options.prefix = "/xinxi50";
  ServerProcess server(options);
  ASSERT_NE(server.Port(), 0);
  int downPort;
  { downPort = test::ScriptedServer().Port(); }
  const std::string down = "http://127.0.0.1:" + std::to_string(downPort);
  setenv("ZORVA_SERVER_CANDIDATES", (down + ";" + down + ";" + server.BaseUrl()).c_str(), 1);
  const Text chosenBase = SelectServer();
  unsetenv("ZORVA_SERVER_CANDIDATES");
  EXPECT_EQ(chosenBase.str(), server.BaseUrl());
  // The last 8 characters must be the prefix itself, checked apart from the full URL.
  EXPECT_EQ(chosenBase.str().substr(chosenBase.GetLength() - 8), "/xinxi50");
}

// The user name travels percent-encoded as code page 936 bytes and the
// password scrambled; the server decodes both and accepts them.
TEST(WithServer, SignInAndSuggestionArriveIntact) {
  ServerProcess server;
  ASSERT_NE(server.Port(), 0);
  // The name contains a space, an ampersand and non-ASCII characters, each of which must be
  // encoded to survive the query string.
  ASSERT_TRUE(server.AddUser("张 三&co", "Secret7"));
  const Text base = Text(server.BaseUrl());
  const Text user = FromUtf8("张 三&co");
  EXPECT_NE(FetchText(requests::SignIn(base, user, "Secret7")).str().find("<user_login>ok<"),
            std::string::npos);
  // A wrong password must not be answered with ok, which shows that acceptance is not given to
  // every request.
  EXPECT_EQ(FetchText(requests::SignIn(base, user, "wrong")).str().find("<user_login>ok<"),
            std::string::npos);

  // Each of &, #, +, %, ;, = and ? has a meaning in a URL query, so any of them sent unencoded
  // would change the text that arrives.
  const std::string typed = "a&b #1 + 100%; c=d?";
  EXPECT_NE(FetchText(requests::Suggestion(base, user, "Secret7", "1", Text(typed)))
                .str()
                .find("<save_static>ok<"),
            std::string::npos);
  // The server's own command lists the stored suggestions from its database, which shows the text
  // arrived as typed.
  const std::string listed = test::RunServerCommand({"suggestions", "--db", server.DbPath()});
  EXPECT_NE(listed.find(typed), std::string::npos) << listed;
}

}  // namespace
}  // namespace zorva
