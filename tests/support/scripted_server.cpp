/*
 * Runs a loopback HTTP server for tests. One thread accepts connections and starts a worker thread
 * for each connection. Each worker reads one request head, records it, and looks up the reply
 * registered for its path. It then sends that reply byte for byte and ends the connection the way
 * the reply asks. The reply table, the request log and the worker list are shared under m_mutex,
 * while m_stop, m_connections and m_ended are atomics read without it. Every blocking wait polls
 * in short slices and checks m_stop, so the destructor's flag is seen within one slice and its
 * joins return.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace zorva::test {

namespace {

// Length of each poll slice; it bounds how long an accept, read or send loop takes to notice
// m_stop.
constexpr int kPollMs = 50;
// A head still without its blank line once 65536 bytes have come is dropped without a reply.
constexpr size_t kMaxHead = 64 * 1024;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips blanks and tabs from both ends and also a trailing CR, so header values come back bare.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Sends all of data unless the server stops or the peer goes away.
bool SendAll(int fd, std::string_view data, const std::atomic<bool>& stop) {
  while (!data.empty()) {
    // Checked before every poll, so a stopping server gives up even while the peer is not reading.
    if (stop) return false;
    pollfd p{fd, POLLOUT, 0};
    // A timeout or poll error just retries, so the loop ends only on stop, a full send or a send
    // error.
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error rather than a SIGPIPE that
    // would kill the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    // send may take only part of the data; the rest goes on the next round.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Waits until the server stops or the peer closes its side.
void WaitForPeerOrStop(int fd, const std::atomic<bool>& stop) {
  char buffer[4096];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    // Whatever the client sends is read and thrown away; an orderly close (0) or an error ends the
    // wait.
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

// Waits total unless the server stops or the peer closes its side; false
// when the peer went away.
bool PeerStaysFor(int fd, std::chrono::milliseconds total, const std::atomic<bool>& stop) {
  const auto end = std::chrono::steady_clock::now() + total;
  char buffer[4096];
  while (!stop && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // Polls in 5 ms slices rather than kPollMs, so a client that leaves during a drip interval is
    // noticed almost at once.
    if (::poll(&p, 1, 5) <= 0) continue;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return false;
  }
  return true;
}

// Sleeps in 5 ms steps, so a stop cuts a long pause short.
void SleepUnlessStopped(std::chrono::milliseconds total, const std::atomic<bool>& stop) {
  const auto end = std::chrono::steady_clock::now() + total;
  while (!stop && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

// Returns the first matching line only. For example, with "Host: a" in the head and the name
// "HOST", it returns "a".
std::string ReceivedRequest::Header(std::string_view name) const {
  const std::string wanted = Lower(name);
  std::string_view rest = head;
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && Lower(line.substr(0, colon)) == wanted) {
      return std::string(Trim(line.substr(colon + 1)));
    }
    // The last header line has no CRLF after it, because Serve cut the head off before the blank
    // line.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return {};
}

ScriptedReply ScriptedReply::Ok(std::string body, bool contentLength) {
  ScriptedReply reply;
  reply.head = "HTTP/1.1 200 OK\r\nConnection: close";
  // Without Content-Length, the client can find the body's end only by the close.
  if (contentLength) reply.head += "\r\nContent-Length: " + std::to_string(body.size());
  reply.body = std::move(body);
  return reply;
}

ScriptedReply ScriptedReply::Partial(std::string sent, size_t announced, ReplyEnd end) {
  ScriptedReply reply;
  reply.head =
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(announced);
  reply.body = std::move(sent);
  reply.end = end;
  reply.pauseBeforeEnd = std::chrono::milliseconds(500);
  return reply;
}

ScriptedReply ScriptedReply::Status(int code, std::string_view reason,
                                    std::string_view extraHeaders) {
  ScriptedReply reply;
  // Extra headers go after Content-Length. For example, Status(302, "Found", "Location: /x") ends
  // its head with "\r\nLocation: /x".
  reply.head = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) +
               "\r\nConnection: close\r\nContent-Length: 0";
  if (!extraHeaders.empty()) reply.head += "\r\n" + std::string(extraHeaders);
  return reply;
}

ScriptedServer::ScriptedServer() {
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) throw std::runtime_error("scripted server: socket failed");
  const int on = 1;
  ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads which one it chose.
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listenFd, 64) != 0 ||
      ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(m_listenFd);
    throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
  }
  m_port = ntohs(addr.sin_port);
  m_acceptor = std::thread(&ScriptedServer::AcceptLoop, this);
}

ScriptedServer::~ScriptedServer() {
  // Set before the joins: the acceptor and every worker check it at least once per poll slice, so
  // each join returns.
  m_stop = true;
  m_acceptor.join();
  // The acceptor has ended, so the list cannot grow. It is joined outside the lock, because
  // workers take m_mutex and joining under it could wait forever.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_mutex);
    workers.swap(m_workers);
  }
  for (std::thread& t : workers) t.join();
  ::close(m_listenFd);
}

std::string ScriptedServer::Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void ScriptedServer::On(const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(m_mutex);
  m_replies[path] = std::move(reply);
}

std::vector<ReceivedRequest> ScriptedServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void ScriptedServer::AcceptLoop() {
  while (!m_stop) {
    pollfd p{m_listenFd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted on accept, before any bytes arrive, so Connections() includes clients that never
    // send a request.
    ++m_connections;
    std::lock_guard lock(m_mutex);
    // One thread per connection, so a stalled or endless reply does not hold up other clients;
    // only the destructor joins them.
    m_workers.emplace_back(&ScriptedServer::Serve, this, fd);
  }
}

void ScriptedServer::Serve(int fd) {
  std::string head;
  char buffer[4096];
  while (!m_stop && head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  const size_t headEnd = head.find("\r\n\r\n");
  // A client that closed, a stop, or an over-long head leaves no blank line. Such a connection is
  // closed unanswered and unrecorded, but still counts as ended.
  if (headEnd == std::string::npos) {
    ::close(fd);
    ++m_ended;
    return;
  }
  head.resize(headEnd);

  ReceivedRequest request;
  request.head = head;
  // For "GET /a?b=1 HTTP/1.1" the method is "GET", the target is "/a?b=1" and the lookup path is
  // "/a".
  const std::string_view requestLine = std::string_view(head).substr(0, head.find("\r\n"));
  const size_t space1 = requestLine.find(' ');
  const size_t space2 = requestLine.find(' ', space1 + 1);
  request.method = std::string(requestLine.substr(0, space1));
  if (space1 != std::string_view::npos) {
    request.target = std::string(requestLine.substr(space1 + 1, space2 - space1 - 1));
  }
  const std::string path = request.target.substr(0, request.target.find('?'));

  // Used for paths with no registered reply. The registered reply is copied under the lock, so On
  // may change the table while this reply is being sent.
  ScriptedReply reply = ScriptedReply::Status(404, "Not Found");
  {
    std::lock_guard lock(m_mutex);
    // Recorded before sending, so Requests() shows it even while an endless or dripping reply
    // still runs.
    m_requests.push_back(request);
    if (auto it = m_replies.find(path); it != m_replies.end()) reply = it->second;
  }

  bool alive = SendAll(fd, reply.head + "\r\n\r\n" + reply.body, m_stop);
  if (reply.end == ReplyEnd::Endless) {
    // An empty body repeats 4096 'x' bytes instead.
    const std::string chunk = reply.body.empty() ? std::string(4096, 'x') : reply.body;
    while (alive) alive = SendAll(fd, chunk, m_stop);
  }
  if (reply.end == ReplyEnd::Drip) {
    const std::string drops = reply.body.empty() ? std::string("x") : reply.body;
    // Round i sends byte i modulo the body length, so body "ab" gives a, b, a, b, one byte every
    // 500 ms, until the client closes or the server stops.
    for (size_t i = 0; alive; ++i) {
      alive = PeerStaysFor(fd, std::chrono::milliseconds(500), m_stop) && !m_stop &&
              SendAll(fd, drops.substr(i % drops.size(), 1), m_stop);
    }
  }
  SleepUnlessStopped(reply.pauseBeforeEnd, m_stop);
  switch (reply.end) {
    case ReplyEnd::Reset: {
      // Linger on with a zero timeout makes close send a TCP reset instead of a normal FIN.
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      break;
    }
    case ReplyEnd::Stall:
      // Skipped when the send already failed; otherwise holds the connection open until the client
      // closes or the server stops.
      if (alive) WaitForPeerOrStop(fd, m_stop);
      break;
    // Sends FIN first and waits for the client to close, so the client sees an orderly end rather
    // than a close while it is still writing.
    case ReplyEnd::Close:
      ::shutdown(fd, SHUT_WR);
      WaitForPeerOrStop(fd, m_stop);
      break;
    case ReplyEnd::Endless:
    case ReplyEnd::Drip:
      break;
  }
  ::close(fd);
  // Counts every connection that got past the head read, whichever way its reply ended.
  ++m_ended;
}

}  // namespace zorva::test
