#include "server/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "server/request_log.h"

namespace zorva::server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Room for the framing of a chunked body beyond the payload limit.
constexpr size_t kChunkFramingSlack = 8 * 1024;
constexpr size_t kReceiveSize = 16 * 1024;
constexpr int kBacklog = 512;
// How long accepting waits, when descriptors ran out, for a connection to end.
constexpr milliseconds kOutOfDescriptorsPause{100};

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// True when fd is ready for events before the time-out; EINTR does not end
// the wait early.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsUntil(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The client's address as text; connections are counted by it.
std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text,
                sizeof text);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text,
                sizeof text);
  }
  return text;
}

void AddressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ip.clear();
  port = 0;
  if (rc != 0) return;
  ip = AddressText(address);
  if (address.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  } else if (address.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
}

}  // namespace

// One accepted connection, plain or TLS: every read and write of the server
// goes through here, each bounded by a deadline. A TLS connection's socket
// does not block, so a peer that sends half a record cannot hold a read past
// its deadline.
class GuardedServer::Connection {
 public:
  Connection(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
  ~Connection() {
    if (m_ssl) SSL_free(m_ssl);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int Fd() const { return m_fd; }

  // The TLS handshake, within the deadline; true at once for a plain
  // connection. Why it failed goes to why.
  bool Handshake(Clock::time_point deadline, std::string* why) {
    if (!m_ssl) return true;
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_accept(m_ssl);
      if (rc == 1) return true;
      if (!WaitForTls(SSL_get_error(m_ssl, rc), deadline)) {
        char text[256] = "timed out or closed";
        if (const unsigned long error = ERR_peek_last_error()) {
          ERR_error_string_n(error, text, sizeof text);
        }
        *why = text;
        return false;
      }
    }
  }

  // True when bytes can be read before the deadline.
  bool WaitReadable(Clock::time_point deadline) const {
    if (m_ssl && SSL_pending(m_ssl) > 0) return true;
    return WaitFor(m_fd, POLLIN, deadline);
  }

  // Reads once: the number of bytes, 0 when the peer closed or the
  // connection failed, -1 when nothing arrived before the deadline.
  ssize_t Receive(char* buffer, size_t size, Clock::time_point deadline) {
    if (!m_ssl) {
      for (;;) {
        if (!WaitFor(m_fd, POLLIN, deadline)) return -1;
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? 0 : n;
      }
    }
    for (;;) {
      ERR_clear_error();
      const int n = SSL_read(m_ssl, buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      if (n > 0) return n;
      const int error = SSL_get_error(m_ssl, n);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        m_broken = error != SSL_ERROR_ZERO_RETURN;
        return 0;
      }
      if (!WaitForTls(error, deadline)) return Clock::now() >= deadline ? -1 : 0;
    }
  }

  // Writes some of the bytes: how many, or -1 when none could be written
  // before the deadline.
  ssize_t Send(const char* data, size_t size, Clock::time_point deadline) {
    if (!m_ssl) {
      for (;;) {
        if (!WaitFor(m_fd, POLLOUT, deadline)) return -1;
        const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
      }
    }
    for (;;) {
      ERR_clear_error();
      const int n = SSL_write(m_ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      if (n > 0) return n;
      const int error = SSL_get_error(m_ssl, n);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) m_broken = true;
      if (!WaitForTls(error, deadline)) return -1;
    }
  }

  // No more writes: the TLS close_notify, then the socket's sending side.
  void ShutdownSending() {
    // A connection whose TLS failed has no session left to close.
    if (m_ssl && !m_broken && !m_shut) SSL_shutdown(m_ssl);
    m_shut = true;
    ::shutdown(m_fd, SHUT_WR);
  }

 private:
  // Waits for what TLS asked for; false when it asked for nothing to wait
  // for (a failure) or the deadline passed.
  bool WaitForTls(int error, Clock::time_point deadline) const {
    if (error == SSL_ERROR_WANT_READ) return WaitFor(m_fd, POLLIN, deadline);
    if (error == SSL_ERROR_WANT_WRITE) return WaitFor(m_fd, POLLOUT, deadline);
    return false;
  }

  int m_fd;
  SSL* m_ssl;
  bool m_broken = false;
  bool m_shut = false;
};

namespace {

// The connection as httplib reads and writes one request: first the bytes
// already received, then the socket, within the body's deadline and limit.
// Writing waits only for room to write, so a client that shut down its
// sending side still gets the reply.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(GuardedServer::Connection& connection, std::string received,
                   const ConnectionLimits& limits, size_t payloadLimit)
      : m_connection(connection),
        m_fd(connection.Fd()),
        m_data(std::move(received)),
        m_limits(limits),
        m_bodyDeadline(Clock::now() + limits.bodyDeadline),
        m_rawLimit(payloadLimit + kChunkFramingSlack) {}

  bool is_readable() const override {
    return m_pos < m_data.size() || m_connection.WaitReadable(ReadDeadline());
  }
  bool is_writable() const override {
    return WaitFor(m_fd, POLLOUT, Clock::now() + m_limits.ioTimeout);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (m_pos == m_data.size()) {
      m_data.clear();
      m_pos = 0;
      // Past the limit the body is refused as it arrives, chunked or not.
      if (m_received >= m_rawLimit) return -1;
      char buffer[kReceiveSize];
      const size_t want = std::min(sizeof buffer, m_rawLimit - m_received);
      const ssize_t n = m_connection.Receive(buffer, want, ReadDeadline());
      if (n <= 0) return n;
      m_received += static_cast<size_t>(n);
      m_data.assign(buffer, static_cast<size_t>(n));
    }
    const size_t n = std::min(size, m_data.size() - m_pos);
    std::memcpy(ptr, m_data.data() + m_pos, n);
    m_pos += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    return m_connection.Send(ptr, size, Clock::now() + m_limits.ioTimeout);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(m_fd, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(m_fd, false, ip, port);
  }
  socket_t socket() const override { return m_fd; }

  // What was received beyond the request: the start of the next one.
  std::string TakeRest() { return m_data.substr(m_pos); }

 private:
  Clock::time_point ReadDeadline() const {
    return std::min(m_bodyDeadline, Clock::now() + m_limits.ioTimeout);
  }

  GuardedServer::Connection& m_connection;
  int m_fd;
  std::string m_data;
  size_t m_pos = 0;
  const ConnectionLimits& m_limits;
  Clock::time_point m_bodyDeadline;
  size_t m_rawLimit;
  size_t m_received = 0;
};

enum class Head { Complete, Closed, TimedOut, TooLarge };

// Reads until buffer holds a whole request head (request line and headers,
// up to the empty line), within the head's deadline and size limit. The
// first request has the connection's deadline; a later one its own, after a
// kept-alive connection waited for it.
Head ReadHead(GuardedServer::Connection& connection, std::string& buffer,
              const ConnectionLimits& limits, const Clock::time_point* firstDeadline) {
  Clock::time_point deadline = firstDeadline ? *firstDeadline : Clock::now() + limits.headDeadline;
  if (buffer.empty() && !firstDeadline) {
    if (!connection.WaitReadable(Clock::now() + limits.keepAliveIdle)) return Head::Closed;
    deadline = Clock::now() + limits.headDeadline;
  }
  size_t searched = 0;
  for (;;) {
    const size_t end = buffer.find("\r\n\r\n", searched);
    if (end != std::string::npos && end + 4 <= limits.maxHeadBytes) return Head::Complete;
    if (buffer.size() > limits.maxHeadBytes) return Head::TooLarge;
    searched = buffer.size() >= 3 ? buffer.size() - 3 : 0;
    char chunk[kReceiveSize];
    const size_t want = std::min(sizeof chunk, limits.maxHeadBytes + 1 - buffer.size());
    const ssize_t n = connection.Receive(chunk, want, deadline);
    if (n < 0) return Head::TimedOut;
    if (n == 0) return Head::Closed;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// Whether the head announces how long its body is, as a request that sends
// one must: without either header the body would be read until the client
// closes.
bool BodyLengthKnown(const std::string& head) {
  const std::string lower = AsciiLower(head.substr(0, head.find("\r\n\r\n") + 2));
  const std::string method = lower.substr(0, lower.find(' '));
  if (method != "post" && method != "put" && method != "patch") return true;
  return lower.find("\r\ncontent-length:") != std::string::npos ||
         lower.find("\r\ntransfer-encoding:") != std::string::npos;
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : m_limits(limits) {}

GuardedServer::~GuardedServer() {
  Shutdown();
  if (m_tls) SSL_CTX_free(m_tls);
}

bool GuardedServer::UseTls(const std::string& certificateFile, const std::string& keyFile,
                           std::string* error) {
  auto fail = [error](const std::string& what) {
    char text[256] = "";
    if (const unsigned long code = ERR_peek_last_error())
      ERR_error_string_n(code, text, sizeof text);
    *error = what + (text[0] ? std::string(": ") + text : std::string());
    return false;
  };
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) return fail("no TLS context");
  if (m_tls) SSL_CTX_free(m_tls);
  m_tls = context;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
    return fail("cannot use the certificate " + certificateFile);
  }
  if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    return fail("cannot use the key " + keyFile);
  }
  if (SSL_CTX_check_private_key(context) != 1) {
    return fail("the key " + keyFile + " does not belong to the certificate");
  }
  return true;
}

bool GuardedServer::Run() {
  const int listener = svr_sock_;
  if (listener == INVALID_SOCKET) return false;
  // httplib listens with a backlog of 5; a burst of clients needs more.
  ::listen(listener, kBacklog);
  while (!m_stopping) {
    if (!WaitFor(listener, POLLIN, Clock::now() + milliseconds(100))) continue;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    if (fd < 0) {
      // The connection stays queued and the listener readable: asking again
      // at once would spin until a descriptor is free.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::unique_lock lock(m_mutex);
        m_idle.wait_for(lock, kOutOfDescriptorsPause);
      }
      continue;
    }
    const Clock::time_point headDeadline = Clock::now() + m_limits.headDeadline;
    const std::string address = AddressText(peer);
    {
      std::lock_guard lock(m_mutex);
      const auto held = m_perAddress.find(address);
      const size_t fromAddress = held == m_perAddress.end() ? 0 : held->second;
      if (m_stopping || m_connections.size() >= m_limits.maxConnections ||
          fromAddress >= m_limits.maxConnectionsPerAddress) {
        ::close(fd);
        continue;
      }
      m_connections.emplace(fd, address);
      ++m_perAddress[address];
    }
    try {
      std::thread(&GuardedServer::Serve, this, fd, headDeadline).detach();
    } catch (const std::system_error&) {
      Forget(fd);
    }
  }
  return true;
}

void GuardedServer::Shutdown() {
  m_stopping = true;
  const int listener = svr_sock_.exchange(INVALID_SOCKET);
  if (listener != INVALID_SOCKET) {
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
  }
  std::unique_lock lock(m_mutex);
  for (const auto& [fd, address] : m_connections) ::shutdown(fd, SHUT_RDWR);
  m_idle.wait(lock, [this] { return m_connections.empty(); });
}

void GuardedServer::Serve(int fd, Clock::time_point headDeadline) {
  SSL* ssl = nullptr;
  if (m_tls) {
    ssl = SSL_new(m_tls);
    const int flags = ::fcntl(fd, F_GETFL);
    if (!ssl || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        SSL_set_fd(ssl, fd) != 1) {
      if (ssl) SSL_free(ssl);
      ssl = nullptr;
    }
  }
  {
    Connection connection(fd, ssl);
    std::string why;
    if (m_tls && !ssl) {
      std::fprintf(stderr, "zorva-server: no TLS for a connection\n");
    } else if (!connection.Handshake(headDeadline, &why)) {
      // Nothing was requested: one line says why the connection ended.
      std::fprintf(stderr, "zorva-server: TLS handshake failed: %s\n", why.c_str());
    } else {
      ServeRequests(connection, headDeadline);
      connection.ShutdownSending();
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  Forget(fd);
}

// Closes a connection's socket and counts it out, under the lock, so that
// its number cannot be given to a new connection while it is still listed.
void GuardedServer::Forget(int fd) {
  std::lock_guard lock(m_mutex);
  ::close(fd);
  const auto connection = m_connections.find(fd);
  if (connection != m_connections.end()) {
    const auto held = m_perAddress.find(connection->second);
    if (held != m_perAddress.end() && --held->second == 0) m_perAddress.erase(held);
    m_connections.erase(connection);
  }
  m_idle.notify_all();
}

void GuardedServer::ServeRequests(Connection& connection, Clock::time_point firstHeadDeadline) {
  std::string buffer;
  for (int left = m_limits.maxRequestsPerConnection; left > 0 && !m_stopping; --left) {
    const bool first = left == m_limits.maxRequestsPerConnection;
    const Head head = ReadHead(connection, buffer, m_limits, first ? &firstHeadDeadline : nullptr);
    if (head == Head::TooLarge) {
      Refuse(connection, buffer, 431, "Request Header Fields Too Large");
      break;
    }
    if (head == Head::TimedOut) {
      if (!buffer.empty()) Refuse(connection, buffer, 408, "Request Timeout");
      break;
    }
    if (head == Head::Closed) break;
    if (!BodyLengthKnown(buffer)) {
      Refuse(connection, buffer, 411, "Length Required");
      break;
    }
    ConnectionStream stream(connection, std::move(buffer), m_limits, payload_max_length_);
    bool closed = false;
    const bool ok = process_request(stream, left == 1, closed, {});
    buffer = stream.TakeRest();
    if (!ok || closed) break;
  }
}

// Answers a request this server will not read with an error status, logs
// it, and lets the client read the answer before the connection goes.
bool GuardedServer::Refuse(Connection& connection, const std::string& head, int status,
                           const char* reason) {
  const std::string body = "<error>" + AsciiLower(reason) + "</error>";
  const std::string reply =
      "HTTP/1.1 " + std::to_string(status) + " " + reason +
      "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  // The request line, when it arrived whole, names what was refused.
  const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  const bool whole = head.find("\r\n") != std::string::npos;
  const size_t space1 = line.find(' ');
  const size_t space2 = space1 == line.npos ? line.npos : line.find(' ', space1 + 1);
  if (whole && space2 != line.npos) {
    LogRequest(line.substr(0, space1), line.substr(space1 + 1, space2 - space1 - 1), status);
  } else {
    LogRequest("", "", status);
  }
  std::string_view rest = reply;
  const Clock::time_point deadline = Clock::now() + m_limits.ioTimeout;
  while (!rest.empty()) {
    const ssize_t n = connection.Send(rest.data(), rest.size(), deadline);
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Closing with unread bytes would reset the connection and could destroy
  // the answer before the client reads it: read a little of what follows.
  connection.ShutdownSending();
  const Clock::time_point drain = Clock::now() + milliseconds(1000);
  char sink[kReceiveSize];
  for (size_t drained = 0; drained < 1024 * 1024;) {
    const ssize_t n = connection.Receive(sink, sizeof sink, drain);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
  return rest.empty();
}

}  // namespace zorva::server
