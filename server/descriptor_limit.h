#pragma once

#include <cstddef>
#include <cstdint>

#include "server/guarded_server.h"

namespace zorva::server {

// Raises this process's soft limit of open descriptors to its hard limit and
// returns the soft limit in force afterwards (the old one when it could not
// be raised).
uint64_t RaiseDescriptorLimit();

// The limits with their connection counts cut to what `descriptors` open
// descriptors allow `servers` servers of one process, so that connections
// are refused before accepting runs out of descriptors: each connection may
// hold its socket and a file it serves, and a reserve stays for the standard
// streams, the listeners and the database. One client address gets at most
// a quarter of a server's connections; every count is at least 1.
ConnectionLimits FitToDescriptors(ConnectionLimits limits, uint64_t descriptors, size_t servers);

}  // namespace zorva::server
