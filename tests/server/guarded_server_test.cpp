// The guarded server in this process, with limits small enough to reach:
// the cap on one client address, one deadline for the TLS handshake and the
// first request's head, and accepting while the process has no descriptor
// left.

#include "server/guarded_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "server/server_test_util.h"
#include "support/temp_dir.h"

namespace zorva::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProbeRequest = "GET /probe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// A guarded server on a loopback port that answers GET /probe, accepting on
// a thread of its own until the object goes.
class RunningServer {
 public:
  explicit RunningServer(server::ConnectionLimits limits, const std::string& tlsDir = "")
      : m_server(limits) {
    m_server.Get("/probe", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("probe", "text/plain");
    });
    std::string error;
    if (!tlsDir.empty() &&
        !m_server.UseTls(tlsDir + "/server.pem", tlsDir + "/server.key", &error)) {
      ADD_FAILURE() << error;
      return;
    }
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.Run(); });
  }
  ~RunningServer() {
    m_server.Shutdown();
    if (m_thread.joinable()) m_thread.join();
  }
  int Port() const { return m_port; }

 private:
  server::GuardedServer m_server;
  int m_port = 0;
  std::thread m_thread;
};

// The status of a probe sent from that address; 0 when the connection was
// closed without an answer.
int ProbeFrom(int port, const char* from) {
  RawConnection connection(port, from);
  if (!connection.Connected() || !connection.Send(kProbeRequest)) return 0;
  return RawStatus(connection.ReadAll(30));
}

// The processor time of this process, every thread.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST(GuardedServerLimits, OneAddressHoldsNoMoreThanItsShare) {
  server::ConnectionLimits limits;
  limits.maxConnectionsPerAddress = 3;
  RunningServer server(limits);
  ASSERT_NE(server.Port(), 0);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.Port()));
    ASSERT_TRUE(held.back()->Connected());
  }
  // Connections are accepted in order, so the three are counted first.
  EXPECT_EQ(ProbeFrom(server.Port(), "127.0.0.1"), 0);
  EXPECT_EQ(ProbeFrom(server.Port(), "127.0.0.2"), 200);

  // A connection that ends gives its place back to its address.
  held.pop_back();
  int status = 0;
  for (const auto until = Clock::now() + 20s; status != 200 && Clock::now() < until;) {
    status = ProbeFrom(server.Port(), "127.0.0.1");
    if (status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
}

// The handshake and the first request's head share one deadline counted from
// the connection's start: a client that spends most of it on a slow
// handshake has only the rest for its head.
TEST(GuardedServerLimits, HandshakeAndHeadShareOneDeadline) {
  const test::TempDir temp("zorva-guarded");
  const std::string dir = temp.str();
  ASSERT_FALSE(dir.empty());
  const std::string command = std::string(ZORVA_MAKE_CERTIFICATES) + " '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  server::ConnectionLimits limits;
  limits.headDeadline = 4s;
  RunningServer server(limits, dir);
  ASSERT_NE(server.Port(), 0);

  RawConnection connection(server.Port());
  ASSERT_TRUE(connection.Connected());
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(3s);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, connection.Fd());
  ASSERT_EQ(SSL_connect(ssl), 1);
  const std::string part = "GET /probe HTTP/1.1\r\nHo";
  ASSERT_EQ(SSL_write(ssl, part.data(), static_cast<int>(part.size())), part.size());
  std::string reply;
  char buffer[1024];
  for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  SSL_free(ssl);
  SSL_CTX_free(context);

  EXPECT_EQ(RawStatus(reply), 408) << reply;
  // Separate deadlines would have held it until 7 s.
  EXPECT_LT(seconds, 6.0);
}

// With every descriptor of the process taken, clients wait in the queue:
// accepting waits for a descriptor instead of asking again at once, and
// serves them as soon as descriptors are free.
TEST(GuardedServerLimits, OutOfDescriptorsAcceptingWaitsAndThenServes) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    RunningServer server({});
    ASSERT_NE(server.Port(), 0);
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<int> taken;
    for (int fd; (fd = fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;) taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int fd : clients) {
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    std::this_thread::sleep_for(300ms);
    const double before = ProcessorSeconds();
    std::this_thread::sleep_for(2s);
    // Asking again at once takes a whole processor; waiting next to none.
    EXPECT_LT(ProcessorSeconds() - before, 0.3);

    for (int fd : taken) close(fd);
    close(null);
    for (int fd : clients) {
      timeval wait{30, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      ASSERT_EQ(send(fd, kProbeRequest.data(), kProbeRequest.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(kProbeRequest.size()));
      std::string reply;
      char buffer[1024];
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
      EXPECT_EQ(RawStatus(reply), 200) << reply;
      close(fd);
    }
  }
  setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace zorva::test
