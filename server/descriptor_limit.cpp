#include "server/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace zorva::server {

namespace {

// Standard streams, the database with its journal, and room for what a
// library opens now and then.
constexpr uint64_t kReserved = 32;
// A connection's socket and the content file it streams.
constexpr uint64_t kPerConnection = 2;

}  // namespace

uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

ConnectionLimits FitToDescriptors(ConnectionLimits limits, uint64_t descriptors, size_t servers) {
  servers = std::max<size_t>(servers, 1);
  const uint64_t reserved = kReserved + servers;
  const uint64_t free = descriptors > reserved ? descriptors - reserved : 0;
  const uint64_t each = free / servers / kPerConnection;
  limits.maxConnections = static_cast<size_t>(
      std::clamp<uint64_t>(each, 1, std::max<size_t>(limits.maxConnections, 1)));
  limits.maxConnectionsPerAddress = std::clamp<size_t>(
      limits.maxConnectionsPerAddress, 1, std::max<size_t>(limits.maxConnections / 4, 1));
  return limits;
}

}  // namespace zorva::server
