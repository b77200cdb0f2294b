#include "net/server_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace zorva {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct AddressDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

// A part of the URL; empty when it has none.
std::string Part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return {};
  std::string text(raw);
  curl_free(raw);
  return text;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// 127.0.0.0/8 is loopback; 0.0.0.0/8 means "this host" to the kernel.
bool IsLocalV4(const in_addr& address) {
  const uint32_t top = ntohl(address.s_addr) >> 24;
  return top == 127 || top == 0;
}

struct NumericHost {
  std::string canonical;  // the address in its usual form
  bool local = false;
};

// A numeric host read as an address; nothing when the host is a name.
// The C library reads the numbers the way a connection would, so every
// spelling it takes ("2130706433", "0", "0x7f.1", "::ffff:127.0.0.1") is
// judged by the address it means.
std::optional<NumericHost> ReadNumericHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
  std::unique_ptr<addrinfo, AddressDeleter> list(found);
  NumericHost numeric;
  char text[NI_MAXHOST] = {};
  if (getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0,
                  NI_NUMERICHOST) == 0) {
    numeric.canonical = text;
  }
  if (found->ai_family == AF_INET) {
    numeric.local = IsLocalV4(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  } else if (found->ai_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) {
      numeric.local = true;
    } else if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
      in_addr v4;
      static_assert(sizeof v4 == 4);
      std::memcpy(&v4, a.s6_addr + 12, 4);
      numeric.local = IsLocalV4(v4);
    }
  }
  return numeric;
}

// Names that stand for this machine wherever the build runs: "localhost"
// and its subdomains (RFC 6761), and the loopback names of Debian's hosts
// file.
bool IsLocalName(std::string name) {
  name = AsciiLower(std::move(name));
  if (!name.empty() && name.back() == '.') name.pop_back();
  constexpr std::string_view kSuffix = ".localhost";
  return name == "localhost" || name == "ip6-localhost" || name == "ip6-loopback" ||
         (name.size() > kSuffix.size() &&
          name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
}

ServerAddress Refuse(std::string why) {
  ServerAddress address;
  address.fault = std::move(why);
  return address;
}

}  // namespace

ServerAddress ParseServerAddress(std::string_view candidate) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Refuse("out of memory");
  const std::string text(candidate);
  if (text.find_first_of(" \t\r\n") != std::string::npos) return Refuse("not a URL");
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return Refuse("not a URL");
  }
  ServerAddress address;
  address.scheme = AsciiLower(Part(url.get(), CURLUPART_SCHEME));
  if (address.scheme != "http" && address.scheme != "https") {
    return Refuse("not http:// or https://");
  }
  if (!Part(url.get(), CURLUPART_USER).empty() || !Part(url.get(), CURLUPART_PASSWORD).empty() ||
      !Part(url.get(), CURLUPART_OPTIONS).empty() || text.find('@') != std::string::npos) {
    return Refuse("user information in a server address");
  }
  if (!Part(url.get(), CURLUPART_QUERY).empty() || !Part(url.get(), CURLUPART_FRAGMENT).empty() ||
      text.find_first_of("?#") != std::string::npos) {
    return Refuse("a query or fragment in a server address");
  }
  std::string host = Part(url.get(), CURLUPART_HOST);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return Refuse("no host");
  const std::optional<NumericHost> numeric = ReadNumericHost(host);
  address.host = numeric && !numeric->canonical.empty() ? numeric->canonical : AsciiLower(host);
  address.local = numeric ? numeric->local : IsLocalName(host);
  return address;
}

}  // namespace zorva
