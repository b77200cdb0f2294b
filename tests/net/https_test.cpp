// Every kind of transfer over https against zorva-server serving TLS with
// certificates made for the test: a certificate authority the test trusts
// (CURL_CA_BUNDLE, as the curl program reads it), and servers whose
// certificates must be refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "core/cp936.h"
#include "net/http_request.h"
#include "net/movie_fetch.h"
#include "net/recording_status.h"
#include "net/server_selection.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "support/file_bytes.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::ServerProcess;

class Https : public ::testing::Test {
 protected:
  // Runs once for the suite. It makes a temp directory and runs the certificate command in it,
  // which must exit with 0. The directory is quoted for the shell, and the certificate files it
  // leaves there serve every test.
  static void SetUpTestSuite() {
    s_temp = std::make_unique<test::TempDir>("zorva-https");
    s_dir = s_temp->str();
    ASSERT_FALSE(s_dir.empty());
    const std::string command = std::string(ZORVA_MAKE_CERTIFICATES) + " '" + s_dir + "' --faulty";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Releases the shared temp directory after the last test of the suite.
  static void TearDownTestSuite() { s_temp.reset(); }

  // Each test trusts the test authority through CURL_CA_BUNDLE. TearDown unsets it, which is
  // harmless when a test has already unset it itself.
  void SetUp() override { setenv("CURL_CA_BUNDLE", (s_dir + "/ca.pem").c_str(), 1); }
  void TearDown() override { unsetenv("CURL_CA_BUNDLE"); }

  // Maps a certificate name to its pair of files; for example, "expired" gives <dir>/expired.pem
  // and <dir>/expired.key.
  static ServerProcess::Options WithCertificate(const std::string& name) {
    ServerProcess::Options options;
    options.tlsCertificate = s_dir + "/" + name + ".pem";
    options.tlsKey = s_dir + "/" + name + ".key";
    return options;
  }

  // Static inline members, shared by every test of this suite and of HttpsRefused, which derives
  // from it.
  static inline std::unique_ptr<test::TempDir> s_temp;
  static inline std::string s_dir;
};

// One server with the trusted certificate serves a probe, the catalogue, a movie, a file download
// and server selection. Each fetched result must match the file's bytes under the server's content
// directory.
TEST_F(Https, EveryKindOfTransferGoesOverTls) {
  ServerProcess server(WithCertificate("server"));
  ASSERT_NE(server.Port(), 0);
  const Text base(server.BaseUrl());
  ASSERT_EQ(base.Left(8), "https://");

  EXPECT_EQ(FetchText(requests::Probe(base)), "your internet is ok!");
  EXPECT_EQ(FetchText(requests::Catalogue(base)).str(),
            test::ReadFileBytes(fs::path(server.ContentDir()) / "lesson" / "lesson_list.xml"));

  const std::optional<std::string> movie =
      FetchMovie(requests::LessonPage(base, "pinyin_shengmu", "page01.swf"));
  ASSERT_TRUE(movie.has_value());
  EXPECT_EQ(*movie, test::ReadFileBytes(fs::path(server.ContentDir()) / "lesson" /
                                        "pinyin_shengmu" / "0010" / "page01.swf"));

  const test::TempDir temp("zorva-https-dl");
  const std::string dir = temp.str();
  ASSERT_FALSE(dir.empty());
  test::RecordingStatus status;
  EXPECT_EQ(DownloadFile(base, requests::kProgramJobPath, Text(dir), nullptr, &status),
            kDownloadFinished);
  EXPECT_EQ(test::ReadFileBytes(fs::path(dir) / "dl" / "download.xml"),
            test::ReadFileBytes(fs::path(server.ContentDir()) / "dl" / "download.xml"));

  // The candidate list is set in the environment only around the SelectServer call, so no other
  // test sees it.
  setenv("ZORVA_SERVER_CANDIDATES", server.BaseUrl().c_str(), 1);
  const Text chosenBase = SelectServer();
  unsetenv("ZORVA_SERVER_CANDIDATES");
  EXPECT_EQ(chosenBase, base);
}

TEST_F(Https, TheSystemsTrustStoreDoesNotKnowTheTestAuthority) {
  ServerProcess server(WithCertificate("server"));
  ASSERT_NE(server.Port(), 0);
  // Without CURL_CA_BUNDLE the test authority is not trusted, so the handshake fails and no status
  // is set.
  unsetenv("CURL_CA_BUNDLE");
  const HttpResult reply = FetchReply(requests::Probe(Text(server.BaseUrl())));
  EXPECT_EQ(reply.status, 0);
  EXPECT_NE(reply.error.find("unable to get local issuer certificate"), std::string::npos)
      << reply.error;
}

// What zorva-tool prints on stdout, with stderr after it, and its exit code.
std::string RunTool(const std::string& arguments, int* exitCode) {
  // The 2>&1 merges stderr into the pipe, so the returned text holds both streams.
  const std::string command = std::string(ZORVA_TOOL_EXE) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  // If popen fails, the empty string is returned and exitCode keeps its old value.
  if (!pipe) return out;
  char buffer[4096];
  // Reads in 4096-byte chunks until fread returns 0 at the end of the stream.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // A tool that does not exit normally, such as one ended by a signal, gives -1 instead of an exit
  // status.
  const int status = ::pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The tool must print the body and exit with 0 for the good certificate. For the self-signed one
// it must exit with 2 and print the certificate error, and it may report "no catalogue" only for
// that server.
TEST_F(Https, ZorvaToolTalksTls) {
  ServerProcess good(WithCertificate("server"));
  ServerProcess selfSigned(WithCertificate("self-signed"));
  ASSERT_NE(good.Port(), 0);
  ASSERT_NE(selfSigned.Port(), 0);
  int exitCode = -1;
  EXPECT_EQ(RunTool("fetch " + good.BaseUrl() + "/testinternet.txt", &exitCode),
            "your internet is ok!");
  EXPECT_EQ(exitCode, 0);
  const std::string refused =
      RunTool("fetch " + selfSigned.BaseUrl() + "/testinternet.txt", &exitCode);
  EXPECT_EQ(exitCode, 2);
  EXPECT_NE(refused.find("zorva-tool: fetch: SSL certificate problem: self-signed certificate"),
            std::string::npos)
      << refused;
  const std::string checked = RunTool("check-catalogue " + selfSigned.BaseUrl(), &exitCode);
  EXPECT_NE(
      checked.find("no catalogue: no reply: SSL certificate problem: self-signed certificate"),
      std::string::npos)
      << checked;
  EXPECT_EQ(RunTool("check-catalogue " + good.BaseUrl(), &exitCode).find("no catalogue"),
            std::string::npos);
}

// A server whose certificate fails the check, and the words that say why.
struct RefusedCase {
  const char* name;
  const char* certificate;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class HttpsRefused : public Https, public ::testing::WithParamInterface<RefusedCase> {};

// Each faulty certificate must stop every kind of transfer: FetchReply, FetchText, FetchMovie,
// DownloadFile and SelectServer, with the certificate's message in the errors. The server log must
// then show no request after the point taken here.
TEST_P(HttpsRefused, BeforeAnyRequestIsSent) {
  const RefusedCase& c = GetParam();
  ServerProcess server(WithCertificate(c.certificate));
  ASSERT_NE(server.Port(), 0);
  const Text base(server.BaseUrl());
  // The server logs a request after its reply: the start-up probe's line
  // may still be on its way.
  for (int i = 0; i < 500 && server.LogText().find("GET ") == std::string::npos; ++i) {
    // Polls up to 500 times at 10 ms, about five seconds, so the start-up probe's line lands in
    // logBefore and not in the part checked at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string logBefore = server.LogText();

  const HttpResult reply = FetchReply(requests::Probe(base));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.body, "");
  EXPECT_NE(reply.error.find(c.message), std::string::npos) << reply.error;

  bool failed = false;
  // Empty text with failed set, unlike a 404, which leaves failed false.
  EXPECT_EQ(FetchText(requests::Catalogue(base), &failed), "");
  EXPECT_TRUE(failed);
  EXPECT_FALSE(FetchMovie(requests::LessonPage(base, "pinyin_shengmu", "page01.swf")));

  const test::TempDir temp("zorva-https-dl");
  const std::string dir = temp.str();
  ASSERT_FALSE(dir.empty());
  test::RecordingStatus status;
  DownloadFailure failure;
  // The arguments before &failure are passed as nullptr and 0 only to reach the DownloadFailure
  // out-parameter.
  EXPECT_EQ(DownloadFile(base, requests::kProgramJobPath, Text(dir), nullptr, &status, nullptr, 0,
                         &failure),
            kDownloadNetError);
  EXPECT_NE(failure.networkError.find(c.message), std::string::npos) << failure.networkError;
  // No file may be left behind in the target directory.
  EXPECT_FALSE(fs::exists(fs::path(dir) / "dl" / "download.xml"));

  setenv("ZORVA_SERVER_CANDIDATES", server.BaseUrl().c_str(), 1);
  const Text chosenBase = SelectServer();
  unsetenv("ZORVA_SERVER_CANDIDATES");
  // With its only candidate refused, SelectServer gives an empty base.
  EXPECT_EQ(chosenBase, "");

  // The server saw connections end (in the handshake, or, when the client
  // checks the host name after it, at once), and not one request.
  const std::string log = server.LogText().substr(logBefore.size());
  EXPECT_EQ(log.find("GET "), std::string::npos) << log;
}

// Each row pairs a certificate file name with a piece of the error text it must cause.
INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsRefused,
    ::testing::Values(
        RefusedCase{"ForAnotherHostName", "other-host",
                    "no alternative certificate subject name matches target host name"},
        RefusedCase{"Expired", "expired", "certificate has expired"},
        RefusedCase{"SelfSigned", "self-signed", "self-signed certificate"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorva
