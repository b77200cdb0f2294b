// How the server answers a file request carrying validators and ranges: the
// decision as a table, and the real binary over a raw socket, where the
// headers, the bytes of each part and the request log are what a client and
// a cache see.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "server/file_answer.h"
#include "server/server_test_util.h"
#include "support/server_process.h"

namespace zorva::server {
namespace {

using Kind = FileAnswer::Kind;

// A 1000-byte file last changed at 784111777 (Sun, 06 Nov 1994 08:49:37).
FileVersion Version() { return FileVersion::Of(1000, 42, timespec{784111777, 5}); }

// `first` and `last` are inclusive byte positions and are checked only when the expected kind is
// Part.
struct AnswerCase {
  const char* name;
  FileRequest request;
  Kind kind;
  uint64_t first = 0;
  uint64_t last = 0;
};

// Names the row in failure messages.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class FileAnswerRows : public testing::TestWithParam<AnswerCase> {};

TEST_P(FileAnswerRows, FollowsTheStandardsOrder) {
  const AnswerCase& c = GetParam();
  const FileAnswer answer = AnswerFileRequest(Version(), c.request);
  EXPECT_EQ(answer.kind, c.kind);
  if (c.kind == Kind::Part) {
    EXPECT_EQ(answer.first, c.first);
    EXPECT_EQ(answer.last, c.last);
  }
}

// The tag is taken from Version itself, so the rows follow whatever format the tags have. kDate is
// Version's Last-Modified text.
const std::string kTag = Version().etag;
const std::string kDate = "Sun, 06 Nov 1994 08:49:37 GMT";
using R = std::vector<std::pair<ssize_t, ssize_t>>;

// The request fields are, in order: If-None-Match, If-Modified-Since, If-Range and the ranges,
// where -1 marks a missing end. With 1000 bytes, {900,-1} gives 900–999, a 5000 end is cut to 999,
// and the suffix {-1,10} gives 990–999. A start of 1000 equals the size, so it is unsatisfiable. A
// matching If-None-Match gives NotModified before any range is considered.
INSTANTIATE_TEST_SUITE_P(
    Answers, FileAnswerRows,
    testing::Values(
        AnswerCase{"Plain", {}, Kind::Whole},
        AnswerCase{"TagMatches", {kTag, "", "", {}}, Kind::NotModified},
        AnswerCase{"WeakTagInAListMatches", {"\"x\", W/" + kTag, "", "", {}}, Kind::NotModified},
        AnswerCase{"StarMatches", {"*", "", "", {}}, Kind::NotModified},
        AnswerCase{"OtherTagGivesTheFile", {"\"x\"", "", "", {}}, Kind::Whole},
        // A tag list decides alone, even when the date would say unchanged.
        AnswerCase{"OtherTagOutweighsTheDate", {"\"x\"", kDate, "", {}}, Kind::Whole},
        AnswerCase{"SameDate", {"", kDate, "", {}}, Kind::NotModified},
        AnswerCase{"LaterDate", {"", "Mon, 07 Nov 1994 08:49:37 GMT", "", {}}, Kind::NotModified},
        AnswerCase{"EarlierDate", {"", "Sat, 05 Nov 1994 08:49:37 GMT", "", {}}, Kind::Whole},
        AnswerCase{"NoDate", {"", "yesterday-ish", "", {}}, Kind::Whole},
        AnswerCase{"Range", {"", "", "", R{{100, 199}}}, Kind::Part, 100, 199},
        AnswerCase{"OpenRange", {"", "", "", R{{900, -1}}}, Kind::Part, 900, 999},
        AnswerCase{"RangeBeyondTheEndIsCut", {"", "", "", R{{990, 5000}}}, Kind::Part, 990, 999},
        AnswerCase{"Suffix", {"", "", "", R{{-1, 10}}}, Kind::Part, 990, 999},
        AnswerCase{"SuffixLongerThanTheFile", {"", "", "", R{{-1, 5000}}}, Kind::Part, 0, 999},
        AnswerCase{"StartAtTheEnd", {"", "", "", R{{1000, -1}}}, Kind::Unsatisfiable},
        AnswerCase{"EmptySuffix", {"", "", "", R{{-1, 0}}}, Kind::Unsatisfiable},
        AnswerCase{"Backwards", {"", "", "", R{{200, 100}}}, Kind::Unsatisfiable},
        AnswerCase{"SeveralRangesGiveTheFile", {"", "", "", R{{0, 1}, {5, 6}}}, Kind::Whole},
        AnswerCase{"IfRangeSameTag", {"", "", kTag, R{{500, -1}}}, Kind::Part, 500, 999},
        AnswerCase{"IfRangeStaleTag", {"", "", "\"old\"", R{{500, -1}}}, Kind::Whole},
        AnswerCase{"IfRangeWeakTag", {"", "", "W/" + kTag, R{{500, -1}}}, Kind::Whole},
        AnswerCase{"IfRangeSameDate", {"", "", kDate, R{{500, -1}}}, Kind::Part, 500, 999},
        AnswerCase{"IfRangeOtherDate",
                   {"", "", "Mon, 07 Nov 1994 08:49:37 GMT", R{{500, -1}}},
                   Kind::Whole},
        // A stale resume still asks with its old tag: the whole new file.
        AnswerCase{"ResumeOfAChangedFile", {"\"old\"", "", "\"old\"", R{{500, -1}}}, Kind::Whole},
        AnswerCase{"NotModifiedBeforeRange", {kTag, "", kTag, R{{500, -1}}}, Kind::NotModified}),
    [](const auto& row) { return std::string(row.param.name); });

// Last-Modified keeps only whole seconds, while the tag also changes with the nanoseconds and the
// size.
TEST(FileVersion, DateAndTagNameTheVersion) {
  EXPECT_EQ(Version().lastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHttpDate(Version().lastModified), 784111777);
  // The same second with other nanoseconds, or another size, is another tag.
  EXPECT_NE(FileVersion::Of(1000, 42, timespec{784111777, 6}).etag, Version().etag);
  EXPECT_NE(FileVersion::Of(999, 42, timespec{784111777, 5}).etag, Version().etag);
}

// ------------------------------------------------- the real server

namespace fs = std::filesystem;

// Connection: close makes the server end the stream, so ReadAll returns the whole reply. Each
// header passed in must end in CRLF, and the blank line that closes the head is added here.
std::string Request(int port, const std::string& target, const std::string& headers) {
  test::RawConnection connection(port);
  EXPECT_TRUE(connection.Connected());
  connection.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                  headers + "\r\n");
  return connection.ReadAll();
}

// Returns the value of the first line whose name matches exactly, case included, or empty when
// there is none.
std::string Header(const std::string& response, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(response, match, std::regex("\r\n" + name + ": ([^\r]*)\r\n"))) return {};
  return match[1];
}

// Everything after the first blank line, or empty when the head never ends.
std::string Body(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

class ServedMovie : public testing::Test {
 protected:
  // mkdtemp gives each test a folder of its own. The file holds 3000 varied bytes, so a range from
  // the wrong offset compares unequal. The server starts only after the file is written.
  void SetUp() override {
    char pattern[] = "/tmp/zorva-ranges-XXXXXX";
    m_dir = mkdtemp(pattern);
    fs::create_directories(m_dir / "lesson" / "a" / "0010");
    for (int i = 0; i < 3000; ++i) m_bytes.push_back(static_cast<char>(i * 7 % 251));
    std::ofstream(m_dir / "lesson" / "a" / "0010" / "page01.swf", std::ios::binary) << m_bytes;
    test::ServerProcess::Options options;
    options.contentDir = m_dir.string();
    m_server = std::make_unique<test::ServerProcess>(options);
  }
  // The server stops before its folder is removed.
  void TearDown() override {
    m_server.reset();
    fs::remove_all(m_dir);
  }
  int Port() const { return m_server->Port(); }

  const std::string kPath = "/lesson/a/0010/page01.swf";
  fs::path m_dir;
  std::string m_bytes;
  std::unique_ptr<test::ServerProcess> m_server;
};

TEST_F(ServedMovie, WholeReplyCarriesValidatorsAndCacheRules) {
  const std::string reply = Request(Port(), kPath, "");
  EXPECT_EQ(test::RawStatus(reply), 200);
  EXPECT_EQ(Body(reply), m_bytes);
  EXPECT_EQ(Header(reply, "Accept-Ranges"), "bytes");
  EXPECT_EQ(Header(reply, "Cache-Control"), "public, max-age=3600");
  EXPECT_FALSE(Header(reply, "ETag").empty());
  EXPECT_NE(ParseHttpDate(Header(reply, "Last-Modified")), -1);
}

// The tag from a first plain request makes If-Range match, so the server sends the rest of the
// file. The log line records the range exactly as the client sent it.
TEST_F(ServedMovie, ResumeGetsTheRestAndTheLogShowsTheRange) {
  const std::string etag = Header(Request(Port(), kPath, ""), "ETag");
  const std::string reply =
      Request(Port(), kPath, "Range: bytes=1000-\r\nIf-Range: " + etag + "\r\n");
  EXPECT_EQ(test::RawStatus(reply), 206);
  EXPECT_EQ(Header(reply, "Content-Range"), "bytes 1000-2999/3000");
  EXPECT_EQ(Body(reply), m_bytes.substr(1000));
  EXPECT_NE(m_server->LogText().find("GET " + kPath + " 206 range=bytes=1000-\n"),
            std::string::npos)
      << m_server->LogText();
}

// The file is rewritten with the same size but a new first byte, so the old tag no longer matches.
// The resume then gets a 200 with the whole new file and a new ETag.
TEST_F(ServedMovie, ChangedFileGoesOutWholeToAStaleResume) {
  const std::string etag = Header(Request(Port(), kPath, ""), "ETag");
  m_bytes[0] = 'C';
  std::ofstream(m_dir / "lesson" / "a" / "0010" / "page01.swf", std::ios::binary) << m_bytes;
  const std::string reply =
      Request(Port(), kPath, "Range: bytes=1000-\r\nIf-Range: " + etag + "\r\n");
  EXPECT_EQ(test::RawStatus(reply), 200);
  EXPECT_EQ(Body(reply), m_bytes);
  EXPECT_NE(Header(reply, "ETag"), etag);
}

// Each validator is tried on its own. Both give a 304 with an empty body that still carries the
// same ETag.
TEST_F(ServedMovie, RevalidationCostsNoBody) {
  const std::string first = Request(Port(), kPath, "");
  for (const std::string& condition : {"If-None-Match: " + Header(first, "ETag"),
                                       "If-Modified-Since: " + Header(first, "Last-Modified")}) {
    const std::string reply = Request(Port(), kPath, condition + "\r\n");
    EXPECT_EQ(test::RawStatus(reply), 304) << condition;
    EXPECT_EQ(Body(reply), "") << condition;
    EXPECT_EQ(Header(reply, "ETag"), Header(first, "ETag")) << condition;
  }
}

// A start of 3000 equals the file's size. The 416 reply names the size in Content-Range and has no
// body.
TEST_F(ServedMovie, RangePastTheEndIsUnsatisfiable) {
  const std::string reply = Request(Port(), kPath, "Range: bytes=3000-\r\n");
  EXPECT_EQ(test::RawStatus(reply), 416);
  EXPECT_EQ(Header(reply, "Content-Range"), "bytes */3000");
  EXPECT_EQ(Body(reply), "");
}

}  // namespace
}  // namespace zorva::server
