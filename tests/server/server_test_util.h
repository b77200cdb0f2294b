#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/codec.h"
#include "core/cp936.h"
#include "core/text.h"
#include "support/file_bytes.h"

namespace zorva::test {

// Percent-encodes bytes as the client puts them into a query: RFC 3986
// unreserved characters stay, every other byte becomes %XX.
inline std::string Encode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The password as the client sends it: scrambled anew by the real codec.
inline std::string Scramble(const std::string& password) {
  return ScrambleText(Text(password), Text("e")).str();
}

// Code page 936 bytes of a UTF-8 literal.
inline std::string Gbk(const char* utf8) { return FromUtf8(utf8).str(); }

inline std::unique_ptr<httplib::Client> ClientFor(int port) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_connection_timeout(10);
  client->set_read_timeout(60);
  return client;
}

// A connected socket to the server, for clients that misbehave.
class RawConnection {
 public:
  // from: the loopback address the connection comes from (any of 127/8).
  explicit RawConnection(int port, const char* from = "127.0.0.1")
      : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
                  connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { close(m_fd); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return m_connected; }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void EndSending() { shutdown(m_fd, SHUT_WR); }
  int Fd() const { return m_fd; }
  // Everything until the server closes (or the wait passes).
  std::string ReadAll(int seconds = 60) {
    timeval wait{seconds, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(m_fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  int m_fd;
  bool m_connected = false;
};

// Sends the request target exactly as given (no client-side cleaning) and
// returns the whole raw response.
inline std::string RawRequest(int port, const std::string& method, const std::string& target) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ssize_t sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, n);
    }
  }
  close(fd);
  return response;
}

inline std::string RawGet(int port, const std::string& target) {
  return RawRequest(port, "GET", target);
}

// "HTTP/1.1 404 Not Found" -> 404; 0 for no response.
inline int RawStatus(const std::string& response) {
  if (response.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
  return std::atoi(response.c_str() + 9);
}

}  // namespace zorva::test
