/*
 * Exercises DownloadFile, MakeDirectories and RemoveStaleDownloadFiles against a scripted local
 * HTTP server, checking the stored bytes, the status texts, the progress bar and the requests that
 * were sent. Every test uses the DownloadFileTest fixture, which gives a fresh temporary folder, a
 * recording status and a recording progress bar, sets the transfer timeouts in SetUp and resets
 * them in TearDown. Parameterised suites reuse that fixture for read counts, failed replies and
 * oversized bodies. Folded turns the stream of read-counter texts into one marker and a list of
 * numbers, so expectations do not depend on how often updates are coalesced. Many tests finish
 * with Files() to prove that no partly written or temporary file is left behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/cp936.h"
#include "core/pump.h"
#include "net/recording_status.h"
#include "net/transfer.h"
#include "support/file_bytes.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::RecordingProgress;
using test::RecordingStatus;
using test::ReplyEnd;
using test::ScriptedReply;
using test::ScriptedServer;

// Expected status texts are written as UTF-8 literals, and Cn turns one into the Text that the
// code under test reports.
Text Cn(const char* utf8) { return FromUtf8(utf8); }

void WriteFile(const fs::path& path, const std::string& bytes) {
  // The ofstream is a temporary, so it is flushed and closed at the end of this statement, before
  // any download begins.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  // The letters repeat a to z, so Bytes(28) is "abc…zab". A shifted, duplicated or truncated body
  // therefore never matches the expected one by accident.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// The status texts with each run of read-counter texts folded into one
// "<counter>" entry; the counter values go to counts.
std::vector<std::string> Folded(const std::vector<Text>& texts, std::vector<int>* counts) {
  const Text prefix = Cn("正在从互联网读取数据......");
  std::vector<std::string> folded;
  for (const Text& t : texts) {
    // A counter text must be strictly longer than the prefix. The bare prefix stays as an entry of
    // its own, and the expected lists show it just before "<counter>".
    const bool counter = t.GetLength() > prefix.GetLength() && t.Left(prefix.GetLength()) == prefix;
    if (!counter) {
      folded.push_back(ToUtf8(t));
      continue;
    }
    // The text after the prefix must be a plain number, or std::stoi throws and the test fails.
    // For example, the prefix followed by "12" adds 12 to counts.
    counts->push_back(std::stoi(t.Mid(prefix.GetLength()).str()));
    // Consecutive counter texts share one marker. A counter that comes after some other text
    // starts a new marker.
    if (folded.empty() || folded.back() != "<counter>") folded.push_back("<counter>");
  }
  return folded;
}

class DownloadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These timeouts hold for one test only. TearDown restores them, so a test that changes them
    // cannot affect the next test.
    SetTransferTimeouts(5000, 2);
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { ResetTransferTimeouts(); }

  // Passes the remote path exactly as given. A leading slash therefore gives a request target that
  // begins with "//" after the server base.
  int Download(const std::string& remotePath) {
    return DownloadFile(Text(m_server.Base()), Text(remotePath), Text(m_dir.string()), &m_progress,
                        &m_status);
  }

  // Every file below the folder, relative: no half-written file may stay.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    // Only regular files are counted, so folders created by a download do not show up. A leftover
    // temporary file, including a hidden one, does.
    for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), m_dir).string());
    }
    return files;
  }

  ScriptedServer m_server;
  test::TempDir m_temp{"zorva-download"};
  // Members are built in declaration order, so m_temp must stay above m_dir. If they were swapped,
  // m_dir would read a TempDir that has not been constructed yet.
  const fs::path m_dir = m_temp.path();
  RecordingStatus m_status;
  RecordingProgress m_progress;
};

TEST_F(DownloadFileTest, StoresTheBodyCountingReadsOf99Bytes) {
  const std::string body = Bytes(198);
  // The base ends in a slash and the remote path starts with one, so the server sees
  // "//dl/download.xml", as the request check below confirms.
  m_server.On("//dl/download.xml", ScriptedReply::Ok(body));
  ASSERT_EQ(Download("/dl/download.xml"), kDownloadFinished);

  EXPECT_EQ(test::ReadFileBytes(m_dir / "dl" / "download.xml"), body);
  std::vector<int> counts;
  EXPECT_EQ(Folded(m_status.texts, &counts),
            (std::vector<std::string>{"完成创建目录!", "Downloading file:download.xml ...... ",
                                      "Opening Internet...", "连接互联网成功. ",
                                      "正在下载文件: download.xml", "正在从互联网读取数据......",
                                      "<counter>", "完成下载文件:download.xml"}));
  // 99 + 99 + the empty read; the first count shows, the last is exact.
  ASSERT_FALSE(counts.empty());
  // Reads take at most 99 bytes, and the empty read that ends the body is counted too. For 198
  // bytes that gives 99, 99 and the empty read, so the count ends at 3.
  EXPECT_EQ(counts.front(), 1);
  EXPECT_EQ(counts.back(), 3);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_EQ(m_progress.pos, 3);
  // The range's upper bound is 1 here for a 198-byte body. The table below follows the same
  // pattern of the content length divided by 100 and rounded down.
  EXPECT_EQ(m_progress.events,
            (std::vector<std::string>{"pos 0", "show", "range 0..1", "pos 0", "hide"}));
  // Exactly one request is made, with no retry, and it carries these fixed headers.
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "//dl/download.xml");
  EXPECT_EQ(requests[0].Header("Accept"), "*/*");
  EXPECT_EQ(requests[0].Header("User-Agent"), "MyProgram/1.0");
  EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
  EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
  EXPECT_EQ(Files(), std::vector<std::string>{"dl/download.xml"});
}

struct ReadCountCase {
  const char* name;
  size_t bodySize;
  bool contentLength;
  int reads;
  int rangeUpper;
};

void PrintTo(const ReadCountCase& c, std::ostream* os) { *os << c.name; }

class DownloadReadCount : public DownloadFileTest,
                          public ::testing::WithParamInterface<ReadCountCase> {};

TEST_P(DownloadReadCount, CounterAndBarEndExact) {
  const ReadCountCase& c = GetParam();
  // The expected reads follow ceil(size / 99) + 1. For example, 100 bytes give 1 full read, 1
  // partial read and 1 empty read, so 3 reads. For 4 MiB (4194304 bytes), 42366 full reads plus a
  // 70-byte read plus the empty read give 42368.
  const std::string body = Bytes(c.bodySize);
  m_server.On("/f.bin", ScriptedReply::Ok(body, c.contentLength));
  ASSERT_EQ(Download("f.bin"), kDownloadFinished);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "f.bin"), body);
  std::vector<int> counts;
  Folded(m_status.texts, &counts);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 1);
  EXPECT_EQ(counts.back(), c.reads);
  // The bar ends at the read count, while its upper bound comes from the length, so the position
  // can go past the upper bound. Without a Content-Length the upper bound stays 0.
  EXPECT_EQ(m_progress.pos, c.reads);
  EXPECT_EQ(m_progress.upper, c.rangeUpper);
  EXPECT_FALSE(m_progress.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DownloadReadCount,
    ::testing::Values(ReadCountCase{"Empty", 0, true, 1, 0},
                      ReadCountCase{"ShorterThanOneRead", 98, true, 2, 0},
                      ReadCountCase{"ExactlyOneRead", 99, true, 2, 0},
                      ReadCountCase{"OneByteMore", 100, true, 3, 1},
                      ReadCountCase{"NoContentLength", 500, false, 7, 0},
                      // Large enough to be coalesced; the final state is still exact.
                      ReadCountCase{"FourMebibytes", 4 << 20, true, 42368, 41943}),
    [](const auto& row) { return std::string(row.param.name); });

// The final count must still be exact, but fewer than 2000 texts and SetPos calls prove that most
// of the 42368 reads did not each cause an update.
TEST_F(DownloadFileTest, CoalescesStatusAndBarUpdates) {
  m_server.On("/big", ScriptedReply::Ok(Bytes(4 << 20)));
  ASSERT_EQ(Download("big"), kDownloadFinished);
  std::vector<int> counts;
  Folded(m_status.texts, &counts);
  // 42368 reads, but the status and bar move far less often.
  EXPECT_LT(counts.size(), 2000u);
  EXPECT_LT(m_progress.setPosCalls, 2000);
  EXPECT_EQ(counts.back(), 42368);
}

// Without a leading slash the target has a single slash, unlike the "//" targets above, and the
// file lands directly in the folder.
TEST_F(DownloadFileTest, RemotePathWithoutSlashLandsInTheDirectory) {
  m_server.On("/plain.txt", ScriptedReply::Ok("plain"));
  ASSERT_EQ(Download("plain.txt"), kDownloadFinished);
  EXPECT_EQ(Files(), std::vector<std::string>{"plain.txt"});
  EXPECT_EQ(m_server.Requests().at(0).target, "/plain.txt");
}

TEST_F(DownloadFileTest, PercentEncodedNameIsDecodedLocally) {
  m_server.On("//dl/download_%D6%D0%20x.xml", ScriptedReply::Ok("job"));
  ASSERT_EQ(Download("/dl/download_%D6%D0%20x.xml"), kDownloadFinished);
  // The percent escapes become the raw bytes of the local file name, with no conversion.
  EXPECT_EQ(test::ReadFileBytes(m_dir / "dl" / "download_\xD6\xD0 x.xml"), "job");
}

TEST_F(DownloadFileTest, ReplacesAnExistingFile) {
  // The old content is longer than the new one, so any leftover tail would show if the file were
  // not fully replaced.
  WriteFile(m_dir / "f.txt", "old content that is longer");
  m_server.On("/f.txt", ScriptedReply::Ok("new"));
  ASSERT_EQ(Download("f.txt"), kDownloadFinished);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "f.txt"), "new");
}

struct FailureCase {
  const char* name;
  ScriptedReply reply;
  int result;
  const char* lastStatus;
  bool barStaysShown;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DownloadFailure : public DownloadFileTest,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, KeepsTheExistingFile) {
  const FailureCase& c = GetParam();
  // Every failed reply must leave the earlier file byte for byte, and no temporary file beside it.
  WriteFile(m_dir / "f.txt", "previous");
  m_server.On("/f.txt", c.reply);
  EXPECT_EQ(Download("f.txt"), c.result);
  ASSERT_FALSE(m_status.texts.empty());
  EXPECT_EQ(ToUtf8(m_status.texts.back()), c.lastStatus);
  EXPECT_EQ(m_progress.visible, c.barStaysShown);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "f.txt"), "previous");
  EXPECT_EQ(Files(), std::vector<std::string>{"f.txt"});
}

ScriptedReply Cut(ReplyEnd end) {
  // The reply declares 100000 bytes but sends only 250. It then waits 500 ms and ends in the
  // chosen way, which is a reset, a stall or a close. The 250 bytes are two full 99-byte reads
  // plus 52 bytes.
  ScriptedReply r;
  r.head = "HTTP/1.1 200 OK\r\nContent-Length: 100000";
  r.body = Bytes(250);
  r.end = end;
  r.pauseBeforeEnd = std::chrono::milliseconds(500);
  return r;
}

// Status replies other than 200, including a redirect, give kDownloadNotHttp and leave the bar
// shown. A body that breaks off partway gives kDownloadNetError and hides the bar.
INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadFailure,
    ::testing::Values(FailureCase{"NotFound", ScriptedReply::Status(404, "Not Found"),
                                  kDownloadNotHttp, "连接互联网失败。", true},
                      FailureCase{"Redirect", ScriptedReply::Status(302, "Found", "Location: /x"),
                                  kDownloadNotHttp, "连接互联网失败。", true},
                      FailureCase{"ServerError",
                                  ScriptedReply::Status(500, "Internal Server Error"),
                                  kDownloadNotHttp, "连接互联网失败。", true},
                      FailureCase{"ResetInMidBody", Cut(ReplyEnd::Reset), kDownloadNetError,
                                  "发生互联网错误. ", false},
                      FailureCase{"StallInMidBody", Cut(ReplyEnd::Stall), kDownloadNetError,
                                  "发生互联网错误. ", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DownloadFileTest, InterruptedBodyShowsTheReadsDoneBeforeTheError) {
  m_server.On("/f.txt", Cut(ReplyEnd::Reset));
  ASSERT_EQ(Download("f.txt"), kDownloadNetError);
  std::vector<int> counts;
  EXPECT_EQ(Folded(m_status.texts, &counts).back(), "发生互联网错误. ");
  ASSERT_FALSE(counts.empty());
  // The counter shows the two reads that completed. The read that failed is not counted.
  EXPECT_EQ(counts.back(), 2);  // 250 bytes: two whole reads, the third failed
  EXPECT_EQ(m_progress.pos, 2);
}

TEST_F(DownloadFileTest, UnreachableServerIsANetworkError) {
  // The temporary server is destroyed at the end of the block, so its port no longer has a
  // listener when the download tries to connect.
  int port;
  { port = ScriptedServer().Port(); }
  EXPECT_EQ(DownloadFile(Text("http://127.0.0.1:" + std::to_string(port)), "f",
                         Text(m_dir.string()), &m_progress, &m_status),
            kDownloadNetError);
  EXPECT_EQ(ToUtf8(m_status.texts.back()), "发生互联网错误. ");
  // The second-to-last text shows that the error came after "Opening Internet...", so it came
  // while connecting and not from checking the URL.
  EXPECT_EQ(ToUtf8(m_status.texts[m_status.texts.size() - 2]), "Opening Internet...");
  EXPECT_FALSE(m_progress.visible);
}

TEST_F(DownloadFileTest, NonHttpBaseIsRefusedWithoutTraffic) {
  const Text base = Text("ftp://127.0.0.1:" + std::to_string(m_server.Port()));
  EXPECT_EQ(DownloadFile(base, "f.txt", Text(m_dir.string()), &m_progress, &m_status),
            kDownloadNotHttp);
  EXPECT_EQ(m_status.texts.back(), "Error: can only use URLs beginning with http://");
  EXPECT_TRUE(m_progress.visible);
  EXPECT_EQ(m_server.Connections(), 0);
}

TEST_F(DownloadFileTest, FileThatCannotBeCreatedIsReportedAndCountsAsDone) {
  // A folder already holds the target name, so the file cannot be created. That still returns
  // kDownloadFinished, and the folder is left untouched.
  fs::create_directories(m_dir / "dl" / "taken");
  m_server.On("//dl/taken", ScriptedReply::Ok("body"));
  EXPECT_EQ(Download("/dl/taken"), kDownloadFinished);
  EXPECT_EQ(ToUtf8(m_status.texts.back()), "创建文件失败: /dl/taken");
  EXPECT_FALSE(m_progress.visible);
  EXPECT_TRUE(fs::is_directory(m_dir / "dl" / "taken"));

  // The object shows decoded, as every other text shows the name.
  fs::create_directories(m_dir / "dl" / "\xD6\xD0 x");
  m_server.On("//dl/%D6%D0%20x", ScriptedReply::Ok("body"));
  EXPECT_EQ(Download("/dl/%D6%D0%20x"), kDownloadFinished);
  EXPECT_EQ(ToUtf8(m_status.texts.back()), "创建文件失败: /dl/中 x");
}

TEST_F(DownloadFileTest, FileThatCannotBePutInPlaceNeverSaysFinished) {
  // The temporary name is short enough, the 256-byte target is not.
  const std::string name(256, 'n');
  m_server.On("/" + name, ScriptedReply::Ok("body"));
  // The result is kDownloadOtherError, and no status text may start with the finished text. rfind
  // with position 0 is used here as a starts-with check.
  EXPECT_EQ(Download(name), kDownloadOtherError);
  for (const Text& text : m_status.texts) {
    EXPECT_NE(ToUtf8(text).rfind("完成下载文件:", 0), 0u) << ToUtf8(text);
  }
  EXPECT_EQ(ToUtf8(m_status.texts.back()), "创建文件失败: " + name);
  EXPECT_TRUE(Files().empty());
}

struct CeilingCase {
  const char* name;
  ScriptedReply reply;
};

void PrintTo(const CeilingCase& c, std::ostream* os) { *os << c.name; }

class DownloadCeiling : public DownloadFileTest,
                        public ::testing::WithParamInterface<CeilingCase> {};

// An endless body is a network error once it passes what it may hold.
TEST_P(DownloadCeiling, EndlessBodyFailsAsANetworkError) {
  // A ceiling of 1 MiB means each endless reply passes it quickly.
  SetTransferLimits(kFetchTextDeadlineMs, 1 << 20);
  m_server.On("/endless", GetParam().reply);
  EXPECT_EQ(Download("endless"), kDownloadNetError);
  EXPECT_EQ(ToUtf8(m_status.texts.back()), "发生互联网错误. ");
  EXPECT_TRUE(Files().empty());
}

std::string Chunk(size_t n) {
  char size[16];
  // The chunk size line is hexadecimal, so Chunk(4096) is "1000\r\n", then 4096 bytes, then
  // "\r\n".
  std::snprintf(size, sizeof size, "%zx", n);
  return size + std::string("\r\n") + Bytes(n) + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadCeiling,
    ::testing::Values(CeilingCase{"NoLengthPastTheCeiling",
                                  [] {
                                    // Passing false leaves out Content-Length, so only the ceiling
                                    // can stop the body.
                                    ScriptedReply r = ScriptedReply::Ok(Bytes(65536), false);
                                    r.end = ReplyEnd::Endless;
                                    return r;
                                  }()},
                      // libcurl takes the chunks and ignores the declared length.
                      CeilingCase{"ChunkedPastItsDeclaredLength",
                                  [] {
                                    ScriptedReply r;
                                    r.head =
                                        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n"
                                        "Transfer-Encoding: chunked";
                                    r.body = Chunk(4096);
                                    r.end = ReplyEnd::Endless;
                                    return r;
                                  }()}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DownloadFileTest, AbortedDownloadRemovesItsTemporaryFile) {
  // AbortDownloads is for a process about to end, so it runs in a child.
  ScriptedReply endless = ScriptedReply::Ok(Bytes(65536), false);
  endless.end = ReplyEnd::Endless;
  m_server.On("/endless", endless);
  // AbortDownloads runs only in the child process, and the child's exit code carries
  // DownloadFile's result back to the parent. _exit skips atexit handlers and stdio flushing, so
  // the child does not run the parent's test teardown.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct AbortOnCounter : test::RecordingStatus {
      void SetText(const Text& text) override {
        // The abort happens at the first counter text, which is after the first body read has
        // already written into a temporary file.
        if (ToUtf8(text) == "正在从互联网读取数据......1") AbortDownloads();
      }
    } aborting;
    // A null progress bar is accepted, as the test that works without a status window or bar also
    // shows.
    const int result =
        DownloadFile(Text(m_server.Base()), "endless", Text(m_dir.string()), nullptr, &aborting);
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDownloadNetError);
  EXPECT_TRUE(Files().empty());
}

TEST_F(DownloadFileTest, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
  // A pid that no longer runs: a child that has ended and been reaped.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // The pid of a child that has been reaped gives a process that has ended. The test runner's
  // parent gives a process that is still running.
  const std::string gone = std::to_string(ended), alive = std::to_string(::getppid());
  // After the call only two names are gone. Both start with a dot, name an ended pid, and end in
  // "-" followed only by digits. In ".a.part-b.part-<pid>-12" the last ".part-" is the one that
  // counts. A name without the leading dot, without the counter, or with a non-digit counter is
  // kept, and so is the folder.
  for (const std::string& name : std::vector<std::string>{
           ".download.xml.part-" + gone + "-0", ".a.part-b.part-" + gone + "-12",
           ".job.xml.part-" + alive + "-0", "download.xml.part-" + gone + "-0", ".x.part-" + gone,
           ".x.part-" + gone + "-", ".x.part-" + gone + "-0z", "download.xml"}) {
    WriteFile(m_dir / name, "x");
  }
  fs::create_directory(m_dir / (".dir.part-" + gone + "-0"));
  RemoveStaleDownloadFiles(Text(m_dir.string()));
  std::vector<std::string> left = Files();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".job.xml.part-" + alive + "-0", ".x.part-" + gone,
                                            ".x.part-" + gone + "-", ".x.part-" + gone + "-0z",
                                            "download.xml", "download.xml.part-" + gone + "-0"}));
  EXPECT_TRUE(fs::is_directory(m_dir / (".dir.part-" + gone + "-0")));
}

TEST_F(DownloadFileTest, WriteFailureIsResultThree) {
  m_server.On("/big", ScriptedReply::Ok(Bytes(1 << 20)));
  // A file size limit makes the writes fail the way a full disk would.
  struct sigaction ignore {
  }, previous{};
  // With SIGXFSZ ignored, a write past the size limit fails with an error and does not kill the
  // process.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  // A 64 KiB limit on file size makes the 1 MiB download fail partway through. The old limit and
  // signal action are restored before any expectation, so a failed check cannot leave the process
  // limited.
  setrlimit(RLIMIT_FSIZE, &limited);
  const int result = Download("big");
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(result, kDownloadOtherError);
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(m_progress.visible);
}

// These paths climb above the folder, hide a slash or backslash behind an escape, name no file, or
// hold an encoded NUL. Each one is refused before any connection is made.
TEST_F(DownloadFileTest, PathsLeavingTheDirectoryAreRefusedWithoutTraffic) {
  for (const char* path :
       {"/../escape.txt", "/dl/..%2F..%2Fescape.txt", "/a/../../x", "..", "/dl/%2E%2E",
        "/dl/..%5Cescape.txt", "/dl/a\\b.txt", "/dl/", "/dl/a%00b"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Download(path), kDownloadOtherError);
  }
  EXPECT_EQ(m_server.Connections(), 0);
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape.txt"));
}

TEST_F(DownloadFileTest, WorksWithoutStatusWindowOrBar) {
  m_server.On("/f", ScriptedReply::Ok("quiet"));
  // Both the progress bar and the status may be null, and the download still completes.
  EXPECT_EQ(DownloadFile(Text(m_server.Base()), "f", Text(m_dir.string()), nullptr, nullptr),
            kDownloadFinished);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "f"), "quiet");
}

// A pump that counts its passes once the body has begun to arrive.
class CountingPump : public MessagePump {
 public:
  bool PumpMessages() override {
    // Passes are counted only after counting is switched on, so the time spent connecting does not
    // count toward the result.
    if (counting) ++passes;
    return true;
  }
  void Idle(uint32_t) override {}
  // The test expects exactly one call here for each download.
  void EndOfPumping() override { ++ends; }
  bool counting = false;
  int passes = 0;
  int ends = 0;
};

// Starts the pump's count at the first read of the body.
class CountFromFirstRead : public test::RecordingStatus {
 public:
  explicit CountFromFirstRead(CountingPump& pump) : m_pump(pump) {}
  void SetText(const Text& text) override {
    // Switches on the pump's count at the first counter text, when body bytes have begun to
    // arrive.
    if (ToUtf8(text) == "正在从互联网读取数据......1") m_pump.counting = true;
  }

 private:
  CountingPump& m_pump;
};

TEST_F(DownloadFileTest, PumpsMessagesWhileTheServerIsSilent) {
  CountingPump pump;
  CountFromFirstRead status(pump);
  // The pump is removed again once the download returns, so no later code calls into this local
  // object after it has been destroyed.
  InstallMessagePump(&pump);
  ScriptedReply slow = Cut(ReplyEnd::Close);
  // A 1.5 s silence with at least 15 passes means the pump runs at least once every 100 ms on
  // average, even while no bytes arrive.
  slow.pauseBeforeEnd = std::chrono::milliseconds(1500);
  m_server.On("/slow", slow);
  DownloadFile(Text(m_server.Base()), "slow", Text(m_dir.string()), nullptr, &status);
  InstallMessagePump(nullptr);
  // 1.5 s of silence after the first bytes: a pass every ~30 ms, not one
  // per second or only when bytes arrive.
  EXPECT_GE(pump.passes, 15);
  EXPECT_EQ(pump.ends, 1);
}

class MakeDirectoriesTest : public DownloadFileTest {};

TEST_F(MakeDirectoriesTest, ExistingPathOnlyReportsDone) {
  // An existing path creates nothing and gives only the done text.
  MakeDirectories(Text(m_dir.string()), &m_status);
  EXPECT_EQ(m_status.texts, std::vector<Text>{Cn("完成创建目录!")});
}

TEST_F(MakeDirectoriesTest, CreatesEveryLevel) {
  MakeDirectories(Text((m_dir / "a" / "b" / "c").string()), &m_status);
  EXPECT_TRUE(fs::is_directory(m_dir / "a" / "b" / "c"));
  EXPECT_EQ(m_status.texts, std::vector<Text>{Cn("完成创建目录!")});
}

TEST_F(MakeDirectoriesTest, FailuresAreReplacedByDone) {
  WriteFile(m_dir / "file", "x");
  // A file sits where a folder is needed. A deeper path and a shallower path under it give two
  // different failure texts, and each failure text is followed by the done text.
  MakeDirectories(Text((m_dir / "file" / "a" / "b").string()), &m_status);
  EXPECT_EQ(m_status.texts, (std::vector<Text>{Cn("创建目录失败!"), Cn("完成创建目录!")}));
  m_status.texts.clear();
  MakeDirectories(Text((m_dir / "file" / "a").string()), &m_status);
  EXPECT_EQ(m_status.texts, (std::vector<Text>{Cn("创建目录时发生错误!"), Cn("完成创建目录!")}));
}

}  // namespace
}  // namespace zorva
