// The stand-in server's public requests, over loopback against the real
// binary: the probe, the content folder, the prefix mount, refusals of
// anything outside the folder, bad input and the request log.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "core/xml.h"
#include "server/server_test_util.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

// The probe always answers with this body, even when the content folder holds its own
// testinternet.txt with other bytes.
const std::string kProbeBody = "your internet is ok!";

// A scratch folder: content/ inside it is served, secret.txt beside it must
// never be.
class ScratchContent {
 public:
  // Builds the tree under the scratch root. It adds a link that leaves the content folder
  // (escape), a link to a file outside it (secret.xml), a link to a page list (shortcut.xml) and a
  // folder link that stays inside (alias).
  ScratchContent() {
    fs::create_directories(Content() / "lesson" / "real" / "0010");
    fs::create_directories(Content() / "dl");
    Write(m_dir / "secret.txt", "top secret");
    Write(Content() / "zorva.xml", "<zorva>2.1</zorva>");
    Write(Content() / "testinternet.txt", "something else\r\n");
    // The length argument is needed because the bytes hold a NUL; a plain literal would stop there
    // and write only "MZ".
    Write(Content() / "dl" / "zupdate.exe", std::string("MZ\0\x01\xff", 5));
    Write(Content() / ".hidden", "hidden");
    Write(Content() / "lesson" / "real" / "0010" / "p1.swf", "FWS");
    // These contents are 24 bytes long, which is the Content-Length the page-list test looks for.
    Write(Content() / "lesson" / "real" / "0010" / "pages.xml", "<pages>page list</pages>");
    fs::create_symlink(Content() / "lesson" / "real" / "0010" / "pages.xml",
                       Content() / "shortcut.xml");
    fs::create_directory_symlink(m_dir, Content() / "escape");
    fs::create_symlink(m_dir / "secret.txt", Content() / "secret.xml");
    // A link that stays inside the folder is fine.
    fs::create_directory_symlink(Content() / "lesson" / "real", Content() / "lesson" / "alias");
  }
  // The served root sits one level below the scratch root, so secret.txt lies beside it and
  // outside it.
  fs::path Content() const { return m_dir / "content"; }

 private:
  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // m_temp must be declared before m_dir, since members initialise in declaration order and m_dir
  // reads m_temp's path.
  test::TempDir m_temp{"zorva-content"};
  const fs::path m_dir = m_temp.path();
};

// Points a server at the scratch content and passes the prefix through unchanged; the empty
// default asks for no prefix.
ServerProcess::Options WithContent(const ScratchContent& scratch, std::string prefix = "") {
  ServerProcess::Options options;
  options.contentDir = scratch.Content().string();
  options.prefix = std::move(prefix);
  return options;
}

TEST(ServerProbe, AnswersExactlyEvenWhenTheContentHoldsAnotherProbeFile) {
  ScratchContent scratch;
  ServerProcess server(WithContent(scratch));
  auto res = ClientFor(server.Port())->Get("/testinternet.txt");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, kProbeBody);
}

// Each file of the sample content answers byte for byte at its request path.
struct FileCase {
  const char* name;
  const char* requestPath;
  const char* file;  // relative to the content folder
  // The exact Content-Type header value expected for this file.
  const char* contentType;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ServerSampleFiles : public testing::TestWithParam<FileCase> {};

// This uses the server's own content folder. The non-empty check keeps the test from passing when
// both the file and the body are empty.
TEST_P(ServerSampleFiles, ServedByteForByte) {
  const FileCase& c = GetParam();
  ServerProcess server;
  auto res = ClientFor(server.Port())->Get(c.requestPath);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  std::string expected = ReadFileBytes(server.ContentDir() + "/" + c.file);
  ASSERT_FALSE(expected.empty()) << c.file;
  EXPECT_EQ(res->body, expected);
  EXPECT_EQ(res->get_header_value("Content-Type"), c.contentType);
  // Only movies are open to other origins: the player page loads from them.
  const bool movie = std::string(c.contentType) == "application/x-shockwave-flash";
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), movie ? "*" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ServerSampleFiles,
    testing::Values(
        FileCase{"ServerVersion", "/zorva.xml", "zorva.xml", "text/xml"},
        FileCase{"ProgramJob", "/dl/download.xml", "dl/download.xml", "text/xml"},
        FileCase{"ItemJob", "/dl/download_shuzi.xml", "dl/download_shuzi.xml", "text/xml"},
        FileCase{"ItemVersion", "/shuzi.xml", "shuzi.xml", "text/xml"},
        FileCase{"CatalogueWithDoubleSlashes", "//lesson//lesson_list.xml",
                 "lesson/lesson_list.xml", "text/xml"},
        FileCase{"LessonMovie", "/lesson/pinyin_shengmu/0010/page01.swf",
                 "lesson/pinyin_shengmu/0010/page01.swf", "application/x-shockwave-flash"},
        FileCase{"CompressedLessonMovie", "/lesson/pinyin_yunmu/0010/page01.swf",
                 "lesson/pinyin_yunmu/0010/page01.swf", "application/x-shockwave-flash"},
        FileCase{"ItemProgram", "/dl/shuzi.exe", "dl/shuzi.exe", "application/octet-stream"},
        FileCase{"Announcement", "/gonggao.htm", "gonggao.htm", "text/html"}),
    [](const auto& row) { return std::string(row.param.name); });

// FromUtf8 turns the literal into code page 936 bytes, so it compares with the catalogue's raw
// bytes. The lookups go to the second sort_list, then its second lesson_list, then that list's
// first lesson.
TEST(ServerSampleContent, CatalogueIsCodePage936WithLessonsAndAProgramItem) {
  ServerProcess server;
  auto res = ClientFor(server.Port())->Get("//lesson//lesson_list.xml");
  ASSERT_TRUE(res);
  Text catalogue(res->body);
  EXPECT_EQ(GetXmlValue(catalogue, "sort_list", "order", "1", "title"), FromUtf8("语文"));
  Text second = GetXmlValue(catalogue, "sort_list", "order", "2", "");
  Text games = GetXmlValue(second, "lesson_list", "order", "2", "");
  EXPECT_EQ(GetXmlValue(games, "lesson", "order", "1", "type"), Text("game"));
  EXPECT_EQ(GetXmlValue(games, "lesson", "order", "1", "file_name"), Text("shuzi.exe"));
  // The program item's version file and job file exist under the names the
  // client derives from its file name.
  EXPECT_EQ(
      GetXmlValue(Text(ClientFor(server.Port())->Get("/shuzi.xml")->body), "version", "", "", ""),
      Text("1.0"));
  // Only the status matters here; a 404 would mean the job file name does not match what the
  // client derives.
  EXPECT_EQ(ClientFor(server.Port())->Get("/dl/download_shuzi.xml")->status, 200);
  // The server's version equals the client's, so the demo offers no update.
  EXPECT_EQ(
      GetXmlValue(Text(ClientFor(server.Port())->Get("/zorva.xml")->body), "zorva", "", "", ""),
      Text("2.0"));
}

// The updater's bytes include a NUL and 0xFF, so any text handling would show up as a mismatch.
// The alias link resolves inside the folder, so it must serve.
TEST(ServerContentFolder, ServesTheUpdaterAndFilesBehindLinksThatStayInside) {
  ScratchContent scratch;
  ServerProcess server(WithContent(scratch));
  auto client = ClientFor(server.Port());
  auto updater = client->Get("/dl/zupdate.exe");
  ASSERT_TRUE(updater);
  EXPECT_EQ(updater->status, 200);
  EXPECT_EQ(updater->body, std::string("MZ\0\x01\xff", 5));
  auto aliased = client->Get("/lesson/alias/0010/p1.swf");
  ASSERT_TRUE(aliased);
  EXPECT_EQ(aliased->status, 200);
  EXPECT_EQ(aliased->body, "FWS");
}

// Targets that try to leave the content folder, sent raw so that no client
// cleans them on the way.
class ServerRefusesEscapes : public testing::TestWithParam<const char*> {};

// Any status of 400 or above passes, provided no byte of secret.txt appears. The probe afterwards
// shows that the refusal left the server running.
TEST_P(ServerRefusesEscapes, NeverServesOutsideTheFolder) {
  ScratchContent scratch;
  ServerProcess server(WithContent(scratch));
  std::string response = RawGet(server.Port(), GetParam());
  int status = RawStatus(response);
  EXPECT_GE(status, 400) << response;
  EXPECT_EQ(response.find("top secret"), std::string::npos) << response;
  // Still alive and well.
  EXPECT_EQ(ClientFor(server.Port())->Get("/testinternet.txt")->body, kProbeBody);
}

// The list covers plain and encoded dot-dot segments in both letter cases, encoded slash and
// backslash, links leading out, an encoded NUL, a dotfile, folder targets including the root, and
// a dot segment.
INSTANTIATE_TEST_SUITE_P(Traversal, ServerRefusesEscapes,
                         testing::Values("/../secret.txt", "/lesson/../../secret.txt",
                                         "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt",
                                         "/lesson/..%2f..%2fsecret.txt", "/..%5csecret.txt",
                                         "/escape/secret.txt", "/secret.xml", "/zorva.xml%00.txt",
                                         "/.hidden", "/lesson", "/", "/./zorva.xml/.."));

// A page list goes out only as the reply to the lesson request: no
// spelling of its path and no link to it serves it as a file.
struct PageListCase {
  const char* name;
  const char* method;
  const char* target;
};

void PrintTo(const PageListCase& c, std::ostream* os) { *os << c.name; }

class ServerHidesPageLists : public testing::TestWithParam<PageListCase> {};

// The server runs with a prefix so that the prefixed spelling is covered. Content-Length 24 is the
// page list's size, which catches a HEAD reply that carries only headers.
TEST_P(ServerHidesPageLists, NeverAsAFile) {
  ScratchContent scratch;
  ServerProcess server(WithContent(scratch, "/xinxi50"));
  const std::string response = RawRequest(server.Port(), GetParam().method, GetParam().target);
  EXPECT_EQ(RawStatus(response), 404) << response;
  EXPECT_EQ(response.find("page list"), std::string::npos) << response;
  EXPECT_EQ(response.find("Content-Length: 24"), std::string::npos) << response;
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, ServerHidesPageLists,
    testing::Values(PageListCase{"Plain", "GET", "/lesson/real/0010/pages.xml"},
                    PageListCase{"TrailingSlash", "GET", "/lesson/real/0010/pages.xml/"},
                    PageListCase{"TwoTrailingSlashes", "GET", "/lesson/real/0010/pages.xml//"},
                    PageListCase{"EncodedTrailingSlash", "GET", "/lesson/real/0010/pages.xml%2F"},
                    PageListCase{"EncodedName", "GET", "/lesson/real/0010/%70ages.xml"},
                    PageListCase{"Head", "HEAD", "/lesson/real/0010/pages.xml/"},
                    PageListCase{"ThroughALinkedFolder", "GET", "/lesson/alias/0010/pages.xml"},
                    PageListCase{"LinkToAPageList", "GET", "/shortcut.xml"},
                    PageListCase{"UnderThePrefix", "GET", "/xinxi50/lesson/real/0010/pages.xml/"}),
    [](const auto& row) { return std::string(row.param.name); });

// BaseUrl carries the prefix, yet requests answer both under it and at the root. Doubled slashes
// are also accepted before and after the prefix.
TEST(ServerPrefix, ServesEverythingAtTheRootAndUnderThePrefix) {
  ScratchContent scratch;
  ServerProcess server(WithContent(scratch, "/xinxi50"));
  EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/xinxi50");
  auto client = ClientFor(server.Port());
  for (const char* path :
       {"/xinxi50/testinternet.txt", "/testinternet.txt", "/xinxi50//testinternet.txt"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->body, kProbeBody) << path;
  }
  for (const char* path : {"/xinxi50/zorva.xml", "/zorva.xml", "//xinxi50//zorva.xml"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, "<zorva>2.1</zorva>") << path;
  }
  // A look-alike is not the prefix.
  EXPECT_EQ(client->Get("/xinxi50zorva.xml")->status, 404);
}

// Checking Port(2) first makes a missing third listener fail plainly instead of failing inside the
// loop.
TEST(ServerListeners, EveryListenerAnswers) {
  ServerProcess::Options options;
  options.listeners = 3;
  ServerProcess server(options);
  ASSERT_NE(server.Port(2), 0);
  for (int i = 0; i < 3; ++i) {
    auto res = ClientFor(server.Port(i))->Get("/testinternet.txt");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->body, kProbeBody);
  }
}

// Stop returns the wait status. WIFEXITED with code 0 means the process returned normally and was
// not killed by the signal.
TEST(ServerLifecycle, EndsCleanlyOnSigterm) {
  ServerProcess server;
  int status = server.Stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct BadRequestCase {
  const char* name;
  std::string target;
  int status;
  const char* bodyPart;
};

void PrintTo(const BadRequestCase& c, std::ostream* os) { *os << c.name; }

class ServerBadInput : public testing::TestWithParam<BadRequestCase> {};

// Each row gives an exact status and a fragment expected somewhere in the raw response. The empty
// fragment of the oversized row always matches.
TEST_P(ServerBadInput, CleanErrorReplyAndTheServerGoesOn) {
  const BadRequestCase& c = GetParam();
  ServerProcess server;
  std::string response = RawGet(server.Port(), c.target);
  EXPECT_EQ(RawStatus(response), c.status) << response;
  EXPECT_NE(response.find(c.bodyPart), std::string::npos) << response;
  EXPECT_EQ(ClientFor(server.Port())->Get("/testinternet.txt")->body, kProbeBody);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ServerBadInput,
    testing::Values(
        BadRequestCase{"UnknownAction", "/Handler.asp?action=delete_all", 400, "unknown action"},
        BadRequestCase{"NoAction", "/handler.asp", 400, "unknown action"},
        BadRequestCase{"SignInWithoutPassword", "/Handler.asp?user=demo&action=login", 400,
                       "<user_login>error</user_login>"},
        BadRequestCase{"LessonWithoutDir",
                       "/handler.asp?user=demo&password=x&lesson_id=0010&action=lesson", 400,
                       "<lesson>error</lesson>"},
        BadRequestCase{"SuggestionWithoutContent",
                       "/Handler.asp?user=demo&password=x&action=save_suggest&type=1", 400,
                       "<save_static>error</save_static>"},
        BadRequestCase{"SuggestionWithWordType",
                       "/Handler.asp?user=demo&password=x&action=save_suggest&type=abc&content=hi",
                       400, "<save_static>error</save_static>"},
        BadRequestCase{"OversizedQuery",
                       "/Handler.asp?action=login&user=" + std::string(10000, 'a'), 414, ""},
        BadRequestCase{"MissingFile", "/nothing.xml", 404, "not found"}),
    [](const auto& row) { return std::string(row.param.name); });

// httplib's Post carries a Content-Length, so the 405 comes from the method and path, not from a
// missing length.
TEST(ServerBadInput, PostElsewhereThanRegistrationIsRefused) {
  ServerProcess server;
  auto res = ClientFor(server.Port())->Post("/Handler.asp", "action=login", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
}

// A client that sends its request and then shuts down its sending side
// still gets the whole reply.
TEST(ServerHostileClients, HalfClosedRequestGetsItsReply) {
  // Five rounds on fresh connections, because a reply lost to the half-close may show only now and
  // then.
  ServerProcess server;
  for (int i = 0; i < 5; ++i) {
    RawConnection c(server.Port());
    ASSERT_TRUE(c.Send("GET /testinternet.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    c.EndSending();
    const std::string reply = c.ReadAll();
    EXPECT_EQ(RawStatus(reply), 200) << i;
    // Matching the end of the reply checks that the whole body arrived right after the head.
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + kProbeBody)) << reply;
  }
}

// Clients that hold a connection without finishing their request neither
// keep others waiting nor hold their connection past the head's deadline.
TEST(ServerHostileClients, UnfinishedRequestsNeitherBlockOthersNorStay) {
  // Forty connections each stop partway through a header line. A complete request must still be
  // answered while they stay open.
  ServerProcess server;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.Port()));
    ASSERT_TRUE(slow.back()->Send("GET /testinternet.txt HTTP/1.1\r\nHo"));
  }
  auto res = ClientFor(server.Port())->Get("/testinternet.txt");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kProbeBody);
  // The deadline ends the unfinished one with 408.
  EXPECT_EQ(RawStatus(slow.front()->ReadAll()), 408);
}

TEST(ServerHostileClients, PostWithoutALengthIsRefused) {
  ServerProcess server;
  RawConnection c(server.Port());
  // With no Content-Length and no chunked encoding, the body cannot be framed, so the expected
  // answer is 411.
  ASSERT_TRUE(c.Send("POST /reg.asp HTTP/1.1\r\nHost: x\r\n\r\nuser=a&password=b"));
  EXPECT_EQ(RawStatus(c.ReadAll()), 411);
}

// The processor time the process has used so far, from /proc.
double ProcessorSeconds(pid_t pid) {
  // Reading starts past the last ')' because the command name may itself hold spaces or
  // parentheses. The +2 skips the ") " pair.
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  // utime and stime are the 14th and 15th fields; the 3rd is the first after
  // the command's name.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    // Only fields 14 and 15 add up, in clock ticks. For example, 250 ticks at 100 ticks per second
    // gives 2.5 seconds.
    if (i >= 14) ticks += std::stoll(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// More idle connections from one client than the server has descriptors for:
// accepting neither spins on the descriptors that ran out nor keeps another
// client out.
TEST(ServerHostileClients, DescriptorFloodNeitherSpinsNorLocksOthersOut) {
  // A limit of 64 descriptors, against 150 connections, makes the server run out while the
  // connections are still open.
  ServerProcess::Options options;
  options.descriptorLimit = 64;
  ServerProcess server(options);
  ASSERT_NE(server.Port(), 0);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 150; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.Port()));
    ASSERT_TRUE(idle.back()->Connected()) << i;
  }
  // The half-second settle lets pending accepts finish, so the three measured seconds see only the
  // steady state.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double before = ProcessorSeconds(server.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // A spinning accept loop takes a whole processor; waiting takes next to none.
  EXPECT_LT(ProcessorSeconds(server.Pid()) - before, 0.3);

  // Coming from another loopback address keeps this client clear of the per-address cap the flood
  // has filled.
  RawConnection other(server.Port(), "127.0.0.2");
  ASSERT_TRUE(other.Connected());
  ASSERT_TRUE(other.Send("GET /testinternet.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const std::string reply = other.ReadAll(30);
  EXPECT_EQ(RawStatus(reply), 200) << reply;
  EXPECT_TRUE(reply.ends_with(kProbeBody)) << reply;
}

// Sends head and then filler until the server stops taking it; the server
// must answer long before all of it went out.
struct FloodCase {
  const char* name;
  std::string head;
  std::string filler;
  int status;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class ServerFloods : public testing::TestWithParam<FloodCase> {};

// The sender runs on its own thread while the main thread reads. Otherwise both sides could block
// on full socket buffers, and the reply would never be read.
TEST_P(ServerFloods, RefusedAsItArrives) {
  const FloodCase& c = GetParam();
  ServerProcess server;
  RawConnection conn(server.Port());
  ASSERT_TRUE(conn.Connected());
  // 64 MiB are offered, but the check allows only under 32 MiB. Stopping early therefore shows the
  // refusal cut the stream off.
  constexpr size_t kOffered = 64u << 20;
  size_t sent = 0;
  std::thread sender([&] {
    if (!conn.Send(c.head)) return;
    while (sent < kOffered && conn.Send(c.filler)) sent += c.filler.size();
    conn.EndSending();
  });
  const std::string reply = conn.ReadAll();
  // The join comes before sent is read, which orders the sender thread's writes before the check.
  sender.join();
  EXPECT_EQ(RawStatus(reply), c.status) << reply.substr(0, 200);
  // What the socket buffers hold is all that went out after the refusal.
  EXPECT_LT(sent, 32u << 20);
  EXPECT_EQ(ClientFor(server.Port())->Get("/testinternet.txt")->body, kProbeBody);
}

// Each chunk declares hex 4000, which is 16384 bytes, so one chunk is 16392 bytes with its
// framing. Sixty-four of them pass 1 MiB, and no last chunk ever follows.
std::string Chunks() {
  std::string chunk = "4000\r\n" + std::string(0x4000, 'a') + "\r\n";
  std::string out;
  while (out.size() < (1u << 20)) out += chunk;
  return out;
}

// Each line is 28 bytes, and no blank line follows, so the head never ends.
std::string HeaderLines() {
  std::string out;
  while (out.size() < (1u << 20)) out += "X-Filler: abcdefghijklmnop\r\n";
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ServerFloods,
    testing::Values(FloodCase{"ChunkedBodyPastTheLimit",
                              "POST /reg.asp HTTP/1.1\r\nHost: x\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nTransfer-Encoding: "
                              "chunked\r\n\r\n",
                              Chunks(), 400},
                    FloodCase{"EndlessHeaders", "GET /testinternet.txt HTTP/1.1\r\nHost: x\r\n",
                              HeaderLines(), 431}),
    [](const auto& row) { return std::string(row.param.name); });

// Stop comes before LogText, so the process has ended when its log is read.
TEST(ServerLog, OneLinePerRequestWithoutThePassword) {
  ServerProcess server;
  ASSERT_TRUE(server.AddUser("demo", "demo123"));
  // The scrambled text is made once and reused, so the log checks look for the exact bytes that
  // were sent.
  const std::string scrambled = Scramble("demo123");
  auto client = ClientFor(server.Port());
  auto res = client->Get("/Handler.asp?user=demo&password=" + Encode(scrambled) + "&action=login");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // A password key written in escapes is still the password.
  client->Get("/Handler.asp?user=demo&pass%77ord=" + Encode(scrambled) + "&action=login");
  client->Get("/nothing.xml");
  server.Stop();
  std::string log = server.LogText();
  const std::string masked = "GET /Handler.asp?user=demo&password=***&action=login 200\n";
  size_t first = log.find(masked);
  ASSERT_NE(first, std::string::npos) << log;
  // Searching again past the first hit proves the encoded-key request also logged the plain,
  // masked key.
  EXPECT_NE(log.find(masked, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("GET /nothing.xml 404\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(scrambled), std::string::npos) << log;
  EXPECT_EQ(log.find(Encode(scrambled)), std::string::npos) << log;
}

}  // namespace
}  // namespace zorva::test
