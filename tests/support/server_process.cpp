/*
 * Starts the zorva-server binary for tests and waits until it serves. ServerProcess builds a
 * "serve" command line from its Options and spawns the binary with stdout and stderr going into a
 * private temporary folder. It reads the ports the server prints, then probes each port over HTTP
 * or HTTPS until it answers. Stop and the destructor end the process with SIGTERM, falling back to
 * SIGKILL, and the folder is then deleted. RunServerCommand runs one-shot subcommands the same way
 * and returns their stdout. Start failures are reported through ADD_FAILURE, not thrown, and leave
 * the object with no ports.
 */
#include "support/server_process.h"

#include "support/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

// Passed to posix_spawn, so the server inherits the test's environment.
extern char** environ;

namespace zorva::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One deadline covers spawning, reporting every port and answering the probe on each.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(30);

// Uses a non-empty TMPDIR, else /tmp. Returns an empty string when mkdtemp fails, which every
// caller checks.
std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorva-server-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable copy that ends in a null byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return {};
  return buffer.data();
}

// Starts the binary with stdout and stderr going to the given files, under
// prlimit when it is to have fewer descriptors (prlimit runs it in its own
// process, so the pid is the server's).
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath, int descriptorLimit = 0) {
  std::vector<std::string> argv;
  if (descriptorLimit > 0) {
    const std::string limit = std::to_string(descriptorLimit);
    // Soft and hard limits get the same number; for example, a limit of 64 gives "--nofile=64:64".
    argv = {"/usr/bin/prlimit", "--nofile=" + limit + ":" + limit, "--"};
  }
  argv.push_back(ServerExecutable());
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null, so the server never reads from the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  pid_t pid = -1;
  // cargv[0] is used as given, without a PATH search: either /usr/bin/prlimit or
  // ServerExecutable().
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero rc is the spawn's error code. It becomes -1 so that callers can simply test pid > 0.
  return rc == 0 ? pid : -1;
}

// Ports from lines "listening on http://HOST:PORT" (or https://).
std::vector<int> ParsePorts(const std::string& out) {
  std::vector<int> ports;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (lines.eof()) break;  // a line without its line feed may be incomplete
    if (line.rfind("listening on http://", 0) != 0 && line.rfind("listening on https://", 0) != 0)
      continue;
    auto colon = line.rfind(':');
    if (colon == std::string::npos) continue;
    ports.push_back(std::atoi(line.c_str() + colon + 1));
  }
  return ports;
}

// Whether the server answers the probe. Over TLS the certificate is not
// checked here: this only waits for the server to be up, and the servers of
// certificate tests carry certificates that must fail the programs' checks.
bool Answers(int port, bool tls) {
  auto ask = [](auto& client) {
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    // Only a 200 for this path counts as up. No reply or any other status makes the caller try
    // again.
    auto res = client.Get("/testinternet.txt");
    return res && res->status == 200;
  };
  if (tls) {
    httplib::SSLClient client("127.0.0.1", port);
    client.enable_server_certificate_verification(false);
    return ask(client);
  }
  httplib::Client client("127.0.0.1", port);
  return ask(client);
}

}  // namespace

// The path is fixed at build time by ZORVA_SERVER_EXE.
std::string ServerExecutable() { return ZORVA_SERVER_EXE; }

// Binding to port 0 makes the system choose a free loopback port. The socket is closed without
// listen, so nothing answers there.
std::string UnusedAddress() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

std::string RunServerCommand(const std::vector<std::string>& args, int* exitCode) {
  if (exitCode) *exitCode = -1;
  std::string dir = MakeTempDir();
  if (dir.empty()) return {};
  std::string outPath = dir + "/stdout";
  pid_t pid = Spawn(args, outPath, dir + "/stderr");
  std::string out;
  if (pid > 0) {
    int status = 0;
    // Retried only when a signal interrupted the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A process ended by a signal gives -1, the same as one that could not start.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out = ReadFileBytes(outPath);
    std::string err = ReadFileBytes(dir + "/stderr");
    // The command's stderr is copied to the test's stderr, so its messages show in the test log.
    if (!err.empty()) std::fprintf(stderr, "%s", err.c_str());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return out;
}

ServerProcess::ServerProcess() : ServerProcess(Options()) {}

ServerProcess::ServerProcess(Options options) : m_options(std::move(options)) {
  // An empty contentDir falls back to the sample content named by ZORVA_SAMPLE_CONTENT.
  if (m_options.contentDir.empty()) m_options.contentDir = ZORVA_SAMPLE_CONTENT;
  m_tempDir = MakeTempDir();
  if (m_tempDir.empty()) {
    ADD_FAILURE() << "cannot create a temporary folder for zorva-server";
    return;
  }

  // DbPath() depends on m_tempDir, so the folder must exist before the arguments are built;
  // AddUser later uses the same database file.
  std::vector<std::string> args = {"serve", "--db", DbPath(), "--content", m_options.contentDir};
  for (int i = 0; i < m_options.listeners; ++i) {
    args.push_back("--listen");
    // Port 0 for every listener: the system picks the ports, and the server reports them on
    // stdout, which is read below.
    args.push_back("127.0.0.1:0");
  }
  if (!m_options.prefix.empty()) {
    args.push_back("--prefix");
    args.push_back(m_options.prefix);
  }
  if (!m_options.tlsCertificate.empty()) {
    // The key is passed alongside the certificate whenever a certificate is given.
    args.insert(args.end(), {"--cert", m_options.tlsCertificate, "--key", m_options.tlsKey});
  }
  args.insert(args.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());

  const std::string outPath = m_tempDir + "/stdout";
  m_pid = Spawn(args, outPath, m_tempDir + "/stderr", m_options.descriptorLimit);
  if (m_pid <= 0) {
    ADD_FAILURE() << "cannot start " << ServerExecutable();
    m_pid = -1;
    return;
  }

  const auto deadline = Clock::now() + kStartTimeout;
  std::vector<int> ports;
  while (Clock::now() < deadline) {
    ports = ParsePorts(ReadFileBytes(outPath));
    // Waits for one reported port per listener; with listeners = 2, the loop ends once two
    // complete listening lines are in the file.
    if (static_cast<int>(ports.size()) >= m_options.listeners) break;
    int status = 0;
    // A server that exits early is reaped here, so its log can be shown and Stop has nothing left
    // to kill.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      ADD_FAILURE() << "zorva-server ended at start:\n" << LogText();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (static_cast<int>(ports.size()) < m_options.listeners) {
    ADD_FAILURE() << "zorva-server did not report its ports:\n" << LogText();
    // Stop ends the still-running server; m_ports was never filled, so Port() stays 0.
    Stop();
    return;
  }
  for (int port : ports) {
    // Every port is probed against what remains of the start deadline, over TLS whenever a
    // certificate was given.
    while (!Answers(port, !m_options.tlsCertificate.empty())) {
      if (Clock::now() >= deadline) {
        ADD_FAILURE() << "zorva-server does not answer on port " << port << ":\n" << LogText();
        Stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Ports are stored only after all of them answer, so any start failure leaves Port() at 0.
  m_ports = ports;
}

ServerProcess::~ServerProcess() {
  // The server is stopped before its folder goes, since it writes its output and database there.
  Stop();
  if (!m_tempDir.empty()) {
    std::error_code ec;
    fs::remove_all(m_tempDir, ec);
  }
}

std::string ServerProcess::BaseUrl(int listener) const {
  const char* scheme = m_options.tlsCertificate.empty() ? "http" : "https";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(Port(listener)) + m_options.prefix;
}

int ServerProcess::Port(int listener) const {
  // An out-of-range listener index, or any index after Stop, gives 0.
  if (listener < 0 || listener >= static_cast<int>(m_ports.size())) return 0;
  return m_ports[listener];
}

bool ServerProcess::AddUser(const std::string& name, const std::string& password,
                            const std::string& type) {
  std::vector<std::string> args = {"add-user", "--db", DbPath(), name, password};
  if (!type.empty()) {
    args.push_back("--type");
    args.push_back(type);
  }
  int exitCode = -1;
  // The subcommand's stdout is discarded; only its exit status decides the result.
  RunServerCommand(args, &exitCode);
  return exitCode == 0;
}

std::string ServerProcess::DbPath() const { return m_tempDir + "/zorva.db"; }

std::string ServerProcess::ContentDir() const { return m_options.contentDir; }

std::string ServerProcess::LogText() const { return ReadFileBytes(m_tempDir + "/stderr"); }

int ServerProcess::Stop() {
  // A server that was never started, was reaped at start, or was already stopped gets no signal.
  if (m_pid <= 0) return -1;
  kill(m_pid, SIGTERM);
  const auto deadline = Clock::now() + kStopTimeout;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(m_pid, &status, WNOHANG);
    // Also stops when waitpid fails for a reason other than EINTR, so the loop cannot spin until
    // the deadline.
    if (done == m_pid || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "zorva-server ignored SIGTERM";
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Resetting m_pid makes the destructor's second call to Stop do nothing.
  m_pid = -1;
  m_ports.clear();
  // This is the raw waitpid status, to be decoded with WIFEXITED and WEXITSTATUS.
  return status;
}

}  // namespace zorva::test
