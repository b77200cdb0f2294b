/*
 * Picks the service's base address. Candidates come from the build's three or from a ";"-separated
 * environment variable. Each is first checked by ParseServerAddress and this build's plain-http
 * setting, then probed in order. The first whose whole reply body equals the probe answer wins.
 * Every skipped or failed candidate leaves one warning in the Qt log, and the loop moves on to the
 * next.
 */
#include "net/server_selection.h"

#include <QtGlobal>

#include <cstdlib>
#include <string_view>

#include "net/server_address.h"
#include "net/service_requests.h"
#include "net/transfer.h"

namespace zorva {

namespace {

constexpr char kProbeAnswer[] = "your internet is ok!";

// Why a candidate is not tried; empty when it is.
std::string CandidateFault(const Text& candidate) {
  const ServerAddress address = ParseServerAddress(candidate.view());
  if (!address.fault.empty()) return address.fault;
  // Plain http is refused only when the build's ZORVA_PLAIN_HTTP_ALLOWED is 0; https always passes
  // this step.
  if (address.scheme == "http" && !PlainHttpAllowed()) return "plain http is not allowed";
  return {};
}

}  // namespace

bool PlainHttpAllowed() { return ZORVA_PLAIN_HTTP_ALLOWED != 0; }

std::vector<Text> ServerCandidates() {
  const char* overridden = std::getenv("ZORVA_SERVER_CANDIDATES");
  // An unset or empty variable falls back to the build's three.
  if (!overridden || !*overridden) return {ZORVA_SERVER_1, ZORVA_SERVER_2, ZORVA_SERVER_3};
  std::vector<Text> candidates;
  std::string_view rest = overridden;
  for (;;) {
    const size_t end = rest.find(';');
    const std::string_view one = rest.substr(0, end);
    // Empty pieces are dropped, so "a;;b;" yields just a and b.
    if (!one.empty()) candidates.emplace_back(one);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return candidates;
}

Text SelectServer() {
  for (const Text& candidate : ServerCandidates()) {
    const std::string fault = CandidateFault(candidate);
    if (!fault.empty()) {
      qWarning("server candidate %s skipped: %s", candidate.c_str(), fault.c_str());
      continue;
    }
    // The whole body, so that a NUL byte cannot hide bytes after the answer.
    const HttpResult reply = FetchReply(requests::Probe(candidate));
    // Both an Ok reply and an exact byte match are needed; a longer body, even with the answer as
    // its prefix, does not count.
    if (reply.Ok() && reply.body == kProbeAnswer) return candidate;
    if (!reply.error.empty()) {
      qWarning("server %s not reached: %s", candidate.c_str(), reply.error.c_str());
    } else {
      qWarning("server %s gave no probe answer (HTTP status %ld)", candidate.c_str(), reply.status);
    }
  }
  return Text();
}

}  // namespace zorva
