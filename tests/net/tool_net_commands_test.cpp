// zorva-tool's network commands, run as a user runs them, against a scripted
// server on the loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

// environ is passed to posix_spawn so the tool inherits this process's variables, including the
// candidate list the tests set.
extern char** environ;

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::ScriptedReply;
using test::ScriptedServer;

// The result of one tool run. exitCode stays -1 when the tool was not started or did not exit
// normally, and signal stays 0 unless a signal ended the tool.
struct ToolRun {
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

class ToolNetCommands : public ::testing::Test {
 protected:
  // An empty path means the temporary directory could not be made, and the tool's output files are
  // written there.
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }

  // Runs the tool; with stopAfter, sends it SIGTERM that long after start.
  ToolRun Tool(std::vector<std::string> args,
               std::chrono::milliseconds stopAfter = std::chrono::milliseconds(0)) {
    // The executable becomes argv[0], which posix_spawn also uses as the path to run.
    args.insert(args.begin(), ZORVA_TOOL_EXE);
    std::vector<char*> argv;
    // argv points into the buffers of args, which is taken by value and so lives until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (m_dir / "stdout").string(), err = (m_dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr go to files truncated on each run, so each ToolRun sees only its own
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      // The sleep starts after the spawn, so the SIGTERM delay is measured from the tool's start.
      if (stopAfter.count() > 0) {
        std::this_thread::sleep_for(stopAfter);
        kill(pid, SIGTERM);
      }
      int status = 0;
      // Retries waitpid only when a signal interrupted it, then decodes the status into an exit
      // code or the terminating signal.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The output is read after the child has been reaped, so all its writes are already in the
    // files.
    run.out = test::ReadFileBytes(out);
    run.err = test::ReadFileBytes(err);
    return run;
  }

  ScriptedServer m_server;
  // m_temp is declared before m_dir so that the directory exists when m_dir is initialised from
  // it.
  test::TempDir m_temp{"zorva-tool-net"};
  const fs::path m_dir = m_temp.path();
};

TEST_F(ToolNetCommands, FetchPrintsTheBodyRaw) {
  // The bytes are compared raw: the high bytes and the CRLF line ends must reach stdout unchanged.
  const std::string body = "\xD6\xD0\xCE\xC4\r\nline two\r\n";
  m_server.On("/t", ScriptedReply::Ok(body));
  const ToolRun run = Tool({"fetch", m_server.Base() + "/t"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, body);
  // For an address that is neither http nor https, the tool prints 0 rather than a body.
  EXPECT_EQ(Tool({"fetch", "ftp://example.invalid/"}).out, "0");
}

// What the client would read is printed either way; the exit code tells a
// script whether the transfer ended in an error.
TEST_F(ToolNetCommands, FetchExitsWithTwoAfterAFailedTransfer) {
  ScriptedReply reset;
  // Content-Length promises 1000 bytes, but only 7 are sent before the connection is reset after a
  // 300 ms pause, so the transfer fails after partial data.
  reset.head = "HTTP/1.1 200 OK\r\nContent-Length: 1000";
  reset.body = "partial";
  reset.end = test::ReplyEnd::Reset;
  reset.pauseBeforeEnd = std::chrono::milliseconds(300);
  m_server.On("/reset", reset);
  m_server.On("/missing", ScriptedReply::Status(404, "Not Found"));
  ToolRun run = Tool({"fetch", m_server.Base() + "/reset"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "partial");
  run = Tool({"fetch", m_server.Base() + "/missing"});
  // A 404 is not a transfer error: the exit code is 0 and the body is empty.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  // A port that was just released, with nothing listening, makes the connection itself fail.
  int port;
  { port = ScriptedServer().Port(); }
  run = Tool({"fetch", "http://127.0.0.1:" + std::to_string(port) + "/x"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("zorva-tool: fetch: Failed to connect"), std::string::npos) << run.err;
}

// The checker learns why a file is missing from the one request that asked
// for it.
TEST_F(ToolNetCommands, CheckCatalogueAsksOnceForAMissingCatalogue) {
  // Nothing is registered on the server, and the message is searched for in both streams together.
  const ToolRun run = Tool({"check-catalogue", m_server.Base()});
  EXPECT_NE((run.out + run.err).find("no catalogue: missing (404)"), std::string::npos)
      << run.out << run.err;
  // There is exactly one request: the reason comes from that reply, not from a second request.
  EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST_F(ToolNetCommands, DownloadThatCannotPutItsFileInPlaceNeverSaysFinished) {
  // A 256-byte name exceeds the usual 255-byte limit for a file name, so the file cannot be put in
  // place even though the server sends the body.
  const std::string name(256, 'n');
  m_server.On("/" + name, ScriptedReply::Ok("body"));
  const ToolRun run = Tool({"download", m_server.Base(), name, m_dir.string()});
  // Exit code 3 marks this failure, distinct from 1 for a missing file and 2 for a usage error.
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err.find("完成下载文件"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("status: 创建文件失败: " + name + "\n"), std::string::npos) << run.err;
}

TEST_F(ToolNetCommands, StoppedDownloadLeavesNoTemporaryFile) {
  // The endless reply keeps the download running until the SIGTERM sent one second after start.
  ScriptedReply endless = ScriptedReply::Ok(std::string(65536, 'e'), false);
  endless.end = test::ReplyEnd::Endless;
  m_server.On("/endless.bin", endless);
  const fs::path target = m_dir / "d";
  const ToolRun run =
      Tool({"download", m_server.Base(), "endless.bin", target.string()}, std::chrono::seconds(1));
  // The tool dies from SIGTERM rather than exiting, yet the target directory it created must hold
  // no partial file.
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_NE(run.err.find("正在从互联网读取数据"), std::string::npos) << run.err;
  ASSERT_TRUE(fs::is_directory(target));
  // On failure, the first entry found is printed to name the leftover file.
  EXPECT_TRUE(fs::is_empty(target)) << fs::begin(fs::directory_iterator(target))->path();
}

TEST_F(ToolNetCommands, DownloadPrintsEachStepAndExitsWithTheResult) {
  // The route has a doubled slash because the given path already starts with a slash when it is
  // added after the base.
  m_server.On("//dl/job.xml", ScriptedReply::Ok(std::string(198, 'j')));
  const ToolRun run = Tool({"download", m_server.Base(), "/dl/job.xml", (m_dir / "d").string()});
  EXPECT_EQ(run.exitCode, 0);
  // The file lands under a dl subdirectory of the target, which is created first, as the opening
  // status lines show.
  EXPECT_EQ(test::ReadFileBytes(m_dir / "d" / "dl" / "job.xml"), std::string(198, 'j'));
  EXPECT_EQ(run.err.rfind("progress: pos 0\nprogress: show\nstatus: 完成创建目录!\n", 0), 0u)
      << run.err;
  // 198 bytes give a range of 0..1, because the upper bound is the size in hundreds of bytes.
  EXPECT_NE(run.err.find("progress: range 0..1\n"), std::string::npos);
  EXPECT_NE(run.err.find("status: 正在从互联网读取数据......3\n"), std::string::npos);
  EXPECT_TRUE(run.err.ends_with("status: 完成下载文件:job.xml\nprogress: hide\n")) << run.err;

  // An unregistered name gives exit code 1, and missing target arguments give 2 for a usage error.
  EXPECT_EQ(Tool({"download", m_server.Base(), "missing", (m_dir / "d").string()}).exitCode, 1);
  EXPECT_EQ(Tool({"download", m_server.Base()}).exitCode, 2);  // usage
}

TEST_F(ToolNetCommands, SelectServerPrintsTheChosenBase) {
  m_server.On("/testinternet.txt", ScriptedReply::Ok("your internet is ok!"));
  int downPort;
  { downPort = ScriptedServer().Port(); }
  const std::string down = "http://127.0.0.1:" + std::to_string(downPort);
  // The down candidate comes first, so the printed base must be the second one, followed by a
  // newline.
  setenv("ZORVA_SERVER_CANDIDATES", (down + ";" + m_server.Base()).c_str(), 1);
  ToolRun run = Tool({"select-server"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, m_server.Base() + "\n");
  setenv("ZORVA_SERVER_CANDIDATES", down.c_str(), 1);
  run = Tool({"select-server"});
  unsetenv("ZORVA_SERVER_CANDIDATES");
  // When no candidate answers, the tool exits with 1 and prints only a newline.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "\n");
}

}  // namespace
}  // namespace zorva
