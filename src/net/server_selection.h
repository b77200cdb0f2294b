#pragma once

#include <vector>

#include "core/text.h"

namespace zorva {

// The candidate base addresses in the order they are tried: the build's
// three, or the three of ZORVA_SERVER_CANDIDATES ("a;b;c") when it is set.
std::vector<Text> ServerCandidates();

// Whether this build talks to servers over plain http as well as https (a
// release build only when it was configured with ZORVA_ALLOW_PLAIN_HTTP=ON).
bool PlainHttpAllowed();

// Probes the candidates in order (skipping, with a line in the log, one that
// is not "http://" or "https://" + host, or plain http where this build
// refuses it) and returns the first that answers the probe with exactly
// "your internet is ok!"; the empty text when none does. The caller keeps
// the answer where its program keeps the server's address.
Text SelectServer();

}  // namespace zorva
