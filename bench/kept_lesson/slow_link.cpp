/*
 * Implements the slow link. The constructor binds a listener on a free loopback port, keeps that
 * port and starts a detached accept thread. Each accepted client gets a detached Relay thread,
 * which opens its own connection to the server and copies bytes both ways, sleeping before each
 * chunk. The byte counter is held through a shared_ptr copied into every thread, so it outlives
 * the SlowLink object.
 */
#include "slow_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace zorva::bench {

namespace {

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// One client connection through the link: requests go up after the one-way
// delay, replies come down at the link's rate after it.
void Relay(int client, int serverPort, double bytesPerSecond, std::chrono::milliseconds oneWay,
           std::shared_ptr<std::atomic<uint64_t>> bytesDown) {
  const int server = Connect(serverPort);
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char buffer[4096];
  // The relay ends when 30 s pass with no traffic, when poll fails, or when either side closes or
  // errors (recv returns 0 or less).
  while (poll(fds, 2, 30000) > 0) {
    if (fds[0].revents) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      std::this_thread::sleep_for(oneWay);
      send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
    }
    if (fds[1].revents) {
      const ssize_t n = recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      // The sleep is the chunk's share of the rate: a full 4096-byte buffer at 250,000 bytes a
      // second waits 16,384 µs.
      std::this_thread::sleep_for(
          std::chrono::microseconds(static_cast<long>(n / bytesPerSecond * 1e6)));
      send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      *bytesDown += static_cast<uint64_t>(n);
    }
  }
  close(server);
  close(client);
}

}  // namespace

SlowLink::SlowLink(int serverPort, double bytesPerSecond, std::chrono::milliseconds oneWay)
    : m_bytesDown(std::make_shared<std::atomic<uint64_t>>(0)) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  // sin_port is still 0, so bind picks a free port and getsockname reads it back.
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    close(listener);
    // m_port stays 0, which Port() reports as failure.
    return;
  }
  m_port = ntohs(addr.sin_port);
  std::thread([listener, serverPort, bytesPerSecond, oneWay, bytesDown = m_bytesDown] {
    for (int client; (client = accept(listener, nullptr, nullptr)) >= 0;) {
      std::thread(Relay, client, serverPort, bytesPerSecond, oneWay, bytesDown).detach();
    }
  }).detach();
}

}  // namespace zorva::bench
