#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace zorva::server {

// Limits every connection of the service is held to.
struct ConnectionLimits {
  // The request line and headers of each request must arrive within this
  // time, counted from its first byte; for a connection's first request,
  // from the connection's start, so a TLS handshake spends the same time.
  std::chrono::milliseconds headDeadline{10000};
  // A kept-alive connection may wait this long for its next request.
  std::chrono::milliseconds keepAliveIdle{5000};
  // A request body must arrive within this time after its head.
  std::chrono::milliseconds bodyDeadline{30000};
  // Longest wait for one read or write.
  std::chrono::milliseconds ioTimeout{5000};
  // Request line and headers together; a longer head gets 431.
  size_t maxHeadBytes = 64 * 1024;
  // Connections served at once; more are closed as they arrive.
  size_t maxConnections = 1024;
  // Connections one client address holds at once; more from it are closed
  // as they arrive, so that one client cannot take every connection.
  size_t maxConnectionsPerAddress = 256;
  // Requests served on one connection.
  int maxRequestsPerConnection = 5;
};

// An HTTP server with the routes, handlers and logger of httplib::Server,
// whose connections are accepted and read here instead: each connection has
// a thread of its own, so slow clients never keep a fast one waiting; its
// request head has a deadline and a size limit, its body a deadline and the
// payload limit as it arrives (chunked bodies too), and a client that shut
// down its sending side still gets its reply. Bind with bind_to_port or
// bind_to_any_port, then Run. With UseTls every connection is TLS (OpenSSL,
// as httplib's SSLServer uses it), under the same guards: the handshake
// counts against the first request head's deadline. When the process runs
// out of descriptors, accepting waits for a connection to end instead of
// asking again at once.
class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits = {});
  ~GuardedServer() override;

  // One accepted connection, plain or TLS (defined where it is used).
  class Connection;

  // Serves over TLS with the certificate chain and key in these PEM files;
  // false, with OpenSSL's reason in error, when they cannot be used.
  bool UseTls(const std::string& certificateFile, const std::string& keyFile, std::string* error);

  // Accepts connections until Shutdown; false when nothing is bound.
  bool Run();
  // Stops accepting, ends every open connection and waits for them.
  void Shutdown();

 private:
  void Serve(int fd, std::chrono::steady_clock::time_point headDeadline);
  void Forget(int fd);
  void ServeRequests(Connection& connection,
                     std::chrono::steady_clock::time_point firstHeadDeadline);
  bool Refuse(Connection& connection, const std::string& head, int status, const char* reason);

  ConnectionLimits m_limits;
  SSL_CTX* m_tls = nullptr;
  std::atomic<bool> m_stopping{false};
  std::mutex m_mutex;
  std::condition_variable m_idle;
  // Every open connection and its client's address, and how many
  // connections each address holds.
  std::map<int, std::string> m_connections;
  std::map<std::string, size_t> m_perAddress;
};

}  // namespace zorva::server
