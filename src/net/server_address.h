#pragma once

#include <string>
#include <string_view>

namespace zorva {

// A server candidate base address read as a URL, the way libcurl reads it
// when the requests are sent. This file needs libcurl and the C library
// only: the build's configure step compiles it on its own to check the
// candidates of a release build.
struct ServerAddress {
  // Empty when the candidate is usable; otherwise why not, in words.
  std::string fault;
  std::string scheme;  // "http" or "https", in lower case
  std::string host;    // as the resolver reads it (a number in dotted form)
  // The host is this machine (a loopback or unspecified address in any
  // spelling, or a loopback name): only the stand-in server can be there.
  bool local = false;
};

// Parses a candidate: scheme http or https (in any case), a host, an
// optional port and path; no user information, query or fragment.
ServerAddress ParseServerAddress(std::string_view candidate);

}  // namespace zorva
