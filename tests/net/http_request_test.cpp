/*
 * Tests PerformRequest, which returns an HttpResult holding status, body, error text, a cut flag
 * and a notWeb flag. A table of scripted replies checks each field, including a body limit and
 * refusing a declared length over that limit. Single tests cover a closed port, non-web URLs, the
 * headers and stall time-out of FetchMovie, and the same fields against a real server process.
 * ShortTimeouts shortens the time-outs for each test and restores them afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "net/http_request.h"
#include "net/movie_fetch.h"
#include "net/transfer.h"
#include "support/scripted_server.h"
#include "support/server_process.h"

namespace zorva {
namespace {

using test::ReplyEnd;
using test::ScriptedReply;
using test::ScriptedServer;

// Shortened time-outs so that the stall case ends in a second or two.
class ShortTimeouts : public ::testing::Test {
 protected:
  void SetUp() override { SetTransferTimeouts(5000, 1); }
  void TearDown() override { ResetTransferTimeouts(); }
};

// One reply of a scripted peer and the fields of the result it must give.
struct ResultCase {
  const char* name;
  ScriptedReply reply;
  // Rows with 0 here expect the whole body back.
  size_t maxBody;
  // When set, a declared Content-Length above maxBody is refused before any body byte is kept, as
  // the DeclaredOverTheLimit row expects.
  bool refuseDeclaredLonger;
  long status;
  std::string body;
  const char* errorHas;  // nullptr: no error
  // Set when the body was stopped at maxBody or refused for its declared length.
  bool cut;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class RequestResults : public ShortTimeouts, public ::testing::WithParamInterface<ResultCase> {};

// Besides the row's own fields, every row expects notWeb false, Ok() true only for status 200 with
// no error, and exactly one request at the server.
TEST_P(RequestResults, SetTheFieldsTheRepliesCallFor) {
  const ResultCase& c = GetParam();
  ScriptedServer server;
  server.On("/t", c.reply);
  HttpRequest request;
  request.url = server.Base() + "/t";
  request.maxBody = c.maxBody;
  request.refuseDeclaredLonger = c.refuseDeclaredLonger;
  const HttpResult result = PerformRequest(request);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.body, c.body);
  if (c.errorHas) {
    EXPECT_FALSE(result.error.empty());
    // An errorHas of "" matches any error text, so the reset row only demands that some error is
    // reported.
    EXPECT_NE(result.error.find(c.errorHas), std::string::npos) << result.error;
  } else {
    EXPECT_EQ(result.error, "");
  }
  EXPECT_EQ(result.cut, c.cut);
  EXPECT_FALSE(result.notWeb);
  EXPECT_EQ(result.Ok(), c.status == 200 && !c.errorHas);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Twenty bytes, so a limit of 10 cuts it in half and a limit of 20 matches it exactly.
const std::string kTwenty = "01234567890123456789";

// With maxBody 10, the first 10 bytes are kept and cut is set, whether or not Content-Length is
// sent. With refuseDeclaredLonger and a declared 20, nothing is kept. With maxBody 20 the body is
// whole, so a body equal to the limit is not cut.
INSTANTIATE_TEST_SUITE_P(
    ScriptedPeer, RequestResults,
    ::testing::Values(
        ResultCase{"Ok", ScriptedReply::Ok(std::string("a\0b", 3)), 0, false, 200,
                   std::string("a\0b", 3), nullptr, false},
        ResultCase{"NotFoundIsNoError", ScriptedReply::Status(404, "Not Found"), 0, false, 404, "",
                   nullptr, false},
        ResultCase{"RedirectNotFollowed",
                   ScriptedReply::Status(302, "Found", "Location: http://127.0.0.1:1/x"), 0, false,
                   302, "", nullptr, false},
        ResultCase{"ResetKeepsWhatArrived",
                   ScriptedReply::Partial("first part", 100, ReplyEnd::Reset), 0, false, 200,
                   "first part", "", false},
        ResultCase{"StallKeepsWhatArrived", ScriptedReply::Partial("before", 100, ReplyEnd::Stall),
                   0, false, 200, "before", "Operation too slow", false},
        ResultCase{"OverTheLimitIsCut", ScriptedReply::Ok(kTwenty), 10, false, 200,
                   kTwenty.substr(0, 10), "longer than the 10 bytes allowed", true},
        ResultCase{"OverTheLimitWithoutLengthIsCut", ScriptedReply::Ok(kTwenty, false), 10, false,
                   200, kTwenty.substr(0, 10), "longer than the 10 bytes allowed", true},
        ResultCase{"DeclaredOverTheLimitRefusedBeforeTheBody", ScriptedReply::Ok(kTwenty), 10, true,
                   200, "", "longer than the 10 bytes allowed", true},
        ResultCase{"AtTheLimitIsWhole", ScriptedReply::Ok(kTwenty), 20, true, 200, kTwenty, nullptr,
                   false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ShortTimeouts, NoServerIsAnErrorWithoutStatus) {
  int port = 0;
  {
    // gone is destroyed when its block ends, leaving its port with no listener.
    ScriptedServer gone;
    port = gone.Port();
  }
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/t";
  const HttpResult result = PerformRequest(request);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.body, "");
  // Only "onnect" is searched for, so both "Connect" and "connect" in the error text pass.
  EXPECT_NE(result.error.find("onnect"), std::string::npos) << result.error;
}

// Each URL lacks an http or https scheme or a host. notWeb marks these separately from a failed
// connection.
TEST(HttpRequest, OnlyHttpAndHttpsUrlsAreSent) {
  for (const char* url :
       {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", "", "http://"}) {
    HttpRequest request;
    request.url = url;
    const HttpResult result = PerformRequest(request);
    EXPECT_TRUE(result.notWeb) << url;
    EXPECT_EQ(result.status, 0) << url;
  }
}

TEST_F(ShortTimeouts, EveryRequestSendsThePolicysHeaders) {
  ScriptedServer server;
  server.On("/m", ScriptedReply::Ok("movie"));
  ASSERT_TRUE(FetchMovie(Text(server.Base() + "/m?x=1")).has_value());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/m?x=1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "MyProgram/1.0");
  EXPECT_EQ(requests[0].Header("Accept"), "*/*");
  EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
}

// The movie fetch used fixed time-outs of its own; it keeps the program's
// now, so a stalled movie fails after the stall time-out that was set.
TEST_F(ShortTimeouts, MovieFetchHonoursTheStallTimeout) {
  ScriptedServer server;
  server.On("/m", ScriptedReply::Partial("FWS", 1000, ReplyEnd::Stall));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FetchMovie(Text(server.Base() + "/m")).has_value());
  // The bound only shows that the call ended well short of a long wait; it does not measure the
  // stall time-out itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// The same fields from the real server.
TEST(HttpRequestWithServer, OkAndMissing) {
  test::ServerProcess server;
  // A port of 0 means the server process did not come up, which stops the test here.
  ASSERT_NE(server.Port(), 0);
  HttpRequest request;
  request.url = server.BaseUrl() + "/testinternet.txt";
  HttpResult result = PerformRequest(request);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "your internet is ok!");
  EXPECT_EQ(result.error, "");
  EXPECT_FALSE(result.cut);

  request.url = server.BaseUrl() + "/no-such-file.txt";
  result = PerformRequest(request);
  EXPECT_EQ(result.status, 404);
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(result.error, "");

  request.url = server.BaseUrl() + "/testinternet.txt";
  // The real reply is the 20-byte "your internet is ok!", so a limit of 4 with
  // refuseDeclaredLonger must give a cut, an empty body and an error.
  request.maxBody = 4;
  request.refuseDeclaredLonger = true;
  result = PerformRequest(request);
  EXPECT_TRUE(result.cut);
  EXPECT_EQ(result.body, "");
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace zorva
