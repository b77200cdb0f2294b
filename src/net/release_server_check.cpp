// The configure step of a release build runs this on the build's server
// candidates (each given as NAME=VALUE), with --allow-plain-http when the
// builder allows servers without TLS. It prints why each refused candidate
// is refused and exits with 1 when there is one.

#include <cstdio>
#include <cstring>
#include <string>

#include "net/server_address.h"

int main(int argc, char** argv) {
  bool allowPlain = false;
  for (int i = 1; i < argc; ++i) allowPlain |= std::strcmp(argv[i], "--allow-plain-http") == 0;
  int refused = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--allow-plain-http") == 0) continue;
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
    const zorva::ServerAddress address = zorva::ParseServerAddress(value);
    std::string why;
    if (!address.fault.empty()) {
      why = address.fault;
    } else if (address.local) {
      why = "its host " + address.host +
            " is this machine (the stand-in server's place, where any local user could listen)";
    } else if (address.scheme == "http" && !allowPlain) {
      why =
          "plain http (give https:// servers, or -DZORVA_ALLOW_PLAIN_HTTP=ON for servers "
          "that still speak plain http)";
    }
    if (why.empty()) continue;
    std::printf("%s is \"%s\": %s\n", name.c_str(), value.c_str(), why.c_str());
    ++refused;
  }
  return refused == 0 ? 0 : 1;
}
