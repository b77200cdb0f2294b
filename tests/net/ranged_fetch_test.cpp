// A resumable GET against a scripted server: what it asks for, and which
// replies it takes as continuing the bytes held, as a new whole file, or as
// nothing to take at all.

#include "net/ranged_fetch.h"

#include <gtest/gtest.h>

#include "support/scripted_server.h"

namespace zorva {
namespace {

using test::ReplyEnd;
using test::ScriptedReply;
using test::ScriptedServer;

// Builds a reply from a raw head and body. Only a Reset end gets a 200 ms pause before it; every
// other end follows the body at once.
ScriptedReply Reply(std::string head, std::string body, ReplyEnd end = ReplyEnd::Close) {
  ScriptedReply reply;
  reply.head = std::move(head);
  reply.body = std::move(body);
  reply.end = end;
  reply.pauseBeforeEnd = std::chrono::milliseconds(end == ReplyEnd::Reset ? 200 : 0);
  return reply;
}

// offset and the held validators describe the bytes already held, range and ifRange are the
// headers the request must carry, and the rest is what PerformRangedFetch must report.
struct RangedCase {
  const char* name;
  uint64_t offset;
  std::string heldEtag;
  std::string heldDate;
  ScriptedReply reply;
  // What was asked for: the Range and If-Range headers ("" when absent).
  std::string range;
  std::string ifRange;
  // What was taken.
  long status;
  bool resumes;
  uint64_t total;
  std::string body;
  bool complete;
  // Defaults to false; only rows whose 206 reply does not continue the held bytes set it.
  bool badRange = false;
};

void PrintTo(const RangedCase& c, std::ostream* os) { *os << c.name; }

class RangedFetchRows : public testing::TestWithParam<RangedCase> {};

TEST_P(RangedFetchRows, TakesOnlyWhatContinuesTheBytesHeld) {
  const RangedCase& c = GetParam();
  ScriptedServer server;
  server.On("/m.swf", c.reply);
  RangedFetch fetch;
  fetch.url = server.Base() + "/m.swf";
  fetch.offset = c.offset;
  fetch.heldEtag = c.heldEtag;
  fetch.heldLastModified = c.heldDate;
  int heads = 0;
  std::string body;
  // ++heads > 0 is always true, so the head is always accepted, while the count records how often
  // it was offered.
  fetch.onHead = [&](const RangedHead&) { return ++heads > 0; };
  fetch.onBody = [&](std::string_view bytes) {
    body += bytes;
    return true;
  };
  // The fetch runs synchronously through both callbacks before returning the result.
  const RangedResult result = PerformRangedFetch(fetch);

  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Range"), c.range);
  EXPECT_EQ(server.Requests()[0].Header("If-Range"), c.ifRange);
  EXPECT_EQ(result.head.status, c.status);
  EXPECT_EQ(result.head.resumes, c.resumes);
  EXPECT_EQ(result.head.total, c.total);
  EXPECT_EQ(body, c.body);
  EXPECT_EQ(result.Complete(), c.complete) << result.error;
  EXPECT_EQ(result.badRange, c.badRange);
  // onHead must run exactly once when a body is taken or the fetch completes, and never otherwise.
  // For example, it must not run for the 404, the 416, or a 206 taken as a bad range.
  EXPECT_EQ(heads, c.body.empty() && !c.complete ? 0 : 1);
}

// Offset 0 sends no Range or If-Range. A non-zero offset sends bytes=<offset>- with If-Range set
// to the held ETag, or to the held date when no tag is held. A 200 is taken as a new whole file. A
// 206 is taken only when it starts at the offset and runs to the last byte: for offset 3 of 5
// bytes, bytes 3-4/5 passes, while 0-4/5 and 3-3/5 fail. A reset after 5 of 10 declared bytes
// keeps the 5 but is not complete.
INSTANTIATE_TEST_SUITE_P(
    Replies, RangedFetchRows,
    testing::Values(
        RangedCase{"WholeFile", 0, "", "",
                   Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"a\"", "12345"), "", "",
                   200, false, 5, "12345", true},
        RangedCase{"ResumeByTag", 3, "\"a\"", "",
                   Reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-4/5\r\n"
                         "Content-Length: 2",
                         "45"),
                   "bytes=3-", "\"a\"", 206, true, 5, "45", true},
        RangedCase{"ResumeByDateWithoutTag", 3, "", "Sun, 06 Nov 1994 08:49:37 GMT",
                   Reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-4/5\r\n"
                         "Content-Length: 2",
                         "45"),
                   "bytes=3-", "Sun, 06 Nov 1994 08:49:37 GMT", 206, true, 5, "45", true},
        // The file changed, or the server ignores ranges: a new whole file.
        RangedCase{"WholeInsteadOfPart", 3, "\"a\"", "",
                   Reply("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nETag: \"b\"", "abcdef"),
                   "bytes=3-", "\"a\"", 200, false, 6, "abcdef", true},
        RangedCase{"PartFromElsewhere", 3, "\"a\"", "",
                   Reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/5\r\n"
                         "Content-Length: 5",
                         "12345"),
                   "bytes=3-", "\"a\"", 206, false, 0, "", false, true},
        RangedCase{"PartNotToTheEnd", 3, "\"a\"", "",
                   Reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-3/5\r\n"
                         "Content-Length: 1",
                         "4"),
                   "bytes=3-", "\"a\"", 206, false, 0, "", false, true},
        RangedCase{"PartNotAskedFor", 0, "", "",
                   Reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/5\r\n"
                         "Content-Length: 2",
                         "12"),
                   "", "", 206, false, 0, "", false, true},
        RangedCase{"NotFoundBodyUnread", 0, "", "",
                   Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9", "not found"), "", "", 404,
                   false, 0, "", false},
        RangedCase{"Unsatisfiable", 5, "\"a\"", "",
                   Reply("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */5\r\n"
                         "Content-Length: 0",
                         ""),
                   "bytes=5-", "\"a\"", 416, false, 0, "", false},
        RangedCase{"BrokenOff", 0, "", "",
                   Reply("HTTP/1.1 200 OK\r\nContent-Length: 10", "12345", ReplyEnd::Reset), "", "",
                   200, false, 10, "12345", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RangedFetch, RevalidationAsksWithTheTagAndTakesA304) {
  ScriptedServer server;
  server.On("/m.swf", Reply("HTTP/1.1 304 Not Modified\r\nETag: \"a\"", ""));
  RangedFetch fetch;
  fetch.url = server.Base() + "/m.swf";
  fetch.ifNoneMatch = "\"a\"";
  fetch.ifModifiedSince = "Sun, 06 Nov 1994 08:49:37 GMT";
  const RangedResult result = PerformRangedFetch(fetch);
  // A 304 is not an error, and its ETag is still reported in the head.
  EXPECT_EQ(result.head.status, 304);
  EXPECT_EQ(result.head.etag, "\"a\"");
  EXPECT_TRUE(result.error.empty()) << result.error;
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("If-None-Match"), "\"a\"");
  // The tag decides; the date would only add a second opinion.
  EXPECT_EQ(server.Requests()[0].Header("If-Modified-Since"), "");
}

TEST(RangedFetch, ValidatorWithALineBreakIsNeverSent) {
  ScriptedServer server;
  RangedFetch fetch;
  fetch.url = server.Base() + "/m.swf";
  fetch.offset = 3;
  // The held ETag carries CR LF and a second header line, so the fetch must fail with an error
  // before connecting, and the server records nothing.
  fetch.heldEtag = "\"a\"\r\nX-Injected: 1";
  const RangedResult result = PerformRangedFetch(fetch);
  EXPECT_FALSE(result.error.empty());
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ContentRange, ReadsOnlyTheWholeForm) {
  uint64_t first = 0, last = 0, total = 0;
  // Only "bytes first-last/total" with plain numbers is accepted, with first at most last and last
  // below total.
  EXPECT_TRUE(ParseContentRange("bytes 100-199/1000", &first, &last, &total));
  EXPECT_EQ(first, 100u);
  EXPECT_EQ(last, 199u);
  EXPECT_EQ(total, 1000u);
  for (const char* bad : {"bytes 100-199/*", "bytes */1000", "bytes 200-100/1000",
                          "bytes 100-1000/1000", "items 1-2/3", "bytes 1-2/3x", "bytes -1-2/3"}) {
    // The rejected forms have, in turn: an unknown total, no range, first above last, last not
    // below total, another unit, trailing text after the total, and a sign before a number.
    EXPECT_FALSE(ParseContentRange(bad, &first, &last, &total)) << bad;
  }
}

}  // namespace
}  // namespace zorva
