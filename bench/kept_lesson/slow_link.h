#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace zorva::bench {

// A slow link between clients and a server on the loopback: a proxy on a
// free loopback port that relays each connection to the server, adding
// oneWay to every request going up and letting the replies come down at
// bytesPerSecond. It runs on threads of its own for the rest of the
// process.
class SlowLink {
 public:
  SlowLink(int serverPort, double bytesPerSecond, std::chrono::milliseconds oneWay);

  // The port clients connect to; 0 when it could not listen.
  int Port() const { return m_port; }
  // The bytes carried towards the clients so far.
  uint64_t BytesDown() const { return m_bytesDown->load(); }

 private:
  int m_port = 0;
  std::shared_ptr<std::atomic<uint64_t>> m_bytesDown;
};

}  // namespace zorva::bench
