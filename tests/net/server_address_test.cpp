/*
 * Table-drives ParseServerAddress over candidate URLs. For each one it checks the fault text the
 * parser reports. For usable addresses it also checks whether the host counts as this machine and
 * which lower-cased scheme was read. Each AddressCase row becomes one test instance named after
 * its name field, and PrintTo makes failures show that name. A separate test checks the normalised
 * host string the parser hands on, such as a single decimal number rewritten in dotted form.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "net/server_address.h"

namespace zorva {
namespace {

// One row of the table. An empty fault means the address must parse; local and scheme are compared
// only in that case.
struct AddressCase {
  const char* name;
  const char* candidate;
  const char* fault;  // "" when usable
  bool local;
  const char* scheme;
};

// Lets googletest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class ServerAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddresses, ReadAsTheConnectionWouldReadThem) {
  const AddressCase& c = GetParam();
  const ServerAddress address = ParseServerAddress(c.candidate);
  // The fault is checked first so that a refused address reports its reason, and the candidate is
  // streamed to name the failing input.
  EXPECT_EQ(address.fault, c.fault) << c.candidate;
  // A refused address has no meaningful local flag or scheme, so the false and empty values in
  // such rows are never compared.
  if (*c.fault) return;
  EXPECT_EQ(address.local, c.local) << c.candidate << " read as " << address.host;
  EXPECT_EQ(address.scheme, c.scheme) << c.candidate;
}

// The shared fault text for every row whose URL carries a user part, whether with a password,
// without one, or even empty before the @.
constexpr char kUserInfo[] = "user information in a server address";

INSTANTIATE_TEST_SUITE_P(
    Candidates, ServerAddresses,
    ::testing::Values(
        // Every spelling of this machine.
        AddressCase{"LoopbackDotted", "http://127.0.0.1:8080", "", true, "http"},
        AddressCase{"LocalhostUpperCase", "http://LOCALHOST:8080", "", true, "http"},
        AddressCase{"LocalhostTrailingDot", "http://localhost.:8080", "", true, "http"},
        AddressCase{"LocalhostSubdomain", "http://a.localhost:8080", "", true, "http"},
        AddressCase{"DebianLoopbackName", "http://ip6-localhost/", "", true, "http"},
        AddressCase{"Unspecified", "http://0.0.0.0:8080", "", true, "http"},
        AddressCase{"UnspecifiedAsZero", "http://0:8080", "", true, "http"},
        AddressCase{"LoopbackAsOneNumber", "http://2130706433:8080", "", true, "http"},
        AddressCase{"LoopbackInHex", "http://0x7f.1:8080", "", true, "http"},
        AddressCase{"LoopbackShort", "http://127.1/xinxi50", "", true, "http"},
        AddressCase{"LoopbackV4MappedV6", "http://[::ffff:127.0.0.1]:8080", "", true, "http"},
        AddressCase{"LoopbackV6", "https://[::1]:8443", "", true, "https"},
        AddressCase{"UnspecifiedV6", "http://[::]:8080", "", true, "http"},
        AddressCase{"SchemeInUpperCase", "HTTP://127.0.0.1:8080", "", true, "http"},
        AddressCase{"HttpsInMixedCase", "HtTpS://127.0.0.1:8443", "", true, "https"},
        // Refused whatever the host.
        AddressCase{"UserInfo", "http://u@127.0.0.1:8080", kUserInfo, false, ""},
        AddressCase{"UserAndPassword", "https://u:p@school.example", kUserInfo, false, ""},
        AddressCase{"EmptyUserInfo", "http://@school.example", kUserInfo, false, ""},
        AddressCase{"OtherScheme", "ftp://school.example", "not http:// or https://", false, ""},
        AddressCase{"NoScheme", "school.example:8080", "not a URL", false, ""},
        AddressCase{"Query", "http://school.example/?a=1",
                    "a query or fragment in a server address", false, ""},
        AddressCase{"Space", "http://school .example", "not a URL", false, ""},
        // Real servers, a school's private network among them.
        AddressCase{"PrivateNetwork", "http://192.168.1.10:8080", "", false, "http"},
        AddressCase{"PrivateNetworkAsNumber", "http://3232235786:8080", "", false, "http"},
        AddressCase{"Name", "https://zorva.school.example/xinxi50", "", false, "https"},
        AddressCase{"NameStartingWithLocalhost", "https://localhost-school.example", "", false,
                    "https"},
        AddressCase{"PublicV6", "https://[2001:db8::1]:443", "", false, "https"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ServerAddresses, HostIsGivenInTheFormTheResolverReads) {
  EXPECT_EQ(ParseServerAddress("http://2130706433:8080").host, "127.0.0.1");
  EXPECT_EQ(ParseServerAddress("http://0:8080").host, "0.0.0.0");
  EXPECT_EQ(ParseServerAddress("https://School.Example").host, "school.example");
}

}  // namespace
}  // namespace zorva
