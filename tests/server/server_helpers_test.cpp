// The server's pure helpers where a fault would leak a password or miss a
// prefix.

#include <gtest/gtest.h>

#include "server/descriptor_limit.h"
#include "server/password_hash.h"
#include "server/request_log.h"
#include "server/service.h"

namespace zorva::server {
namespace {

// One row of the masking table: name labels the generated test, target is the raw request target,
// and logged is the exact line expected back.
struct LogCase {
  const char* name;
  std::string target;
  std::string logged;
};

// Googletest calls this overload when it prints a failing row, so the output shows the row's name
// rather than a dump of the struct's bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LoggableTargetRows : public testing::TestWithParam<LogCase> {};

TEST_P(LoggableTargetRows, MasksPasswordsAndKeepsTheLineIntact) {
  EXPECT_EQ(LoggableTarget(GetParam().target), GetParam().logged);
}

// The key is matched after %XX and %uXXXX decoding, and then written back plainly. Only whole keys
// count: password2 is masked, but old_password and passwords stay. A leading empty key whose value
// starts with password= is masked and loses its empty key. Raw spaces, control bytes and bytes
// above 0x7F become uppercase %XX. Escapes already present are left as written.
INSTANTIATE_TEST_SUITE_P(
    Log, LoggableTargetRows,
    testing::Values(
        LogCase{"NoQuery", "/zorva.xml", "/zorva.xml"},
        LogCase{"PasswordInTheMiddle", "/Handler.asp?user=a&password=5010203&action=login",
                "/Handler.asp?user=a&password=***&action=login"},
        LogCase{"PasswordFirstAndLast", "/h?password=1&x=2&password=3",
                "/h?password=***&x=2&password=***"},
        LogCase{"EncodedKey", "/h?pass%77ord=123", "/h?password=***"},
        // The service's parser takes %uXXXX escapes too.
        LogCase{"UnicodeEscapedFirstLetter", "/h?%u0070assword=123&a=1", "/h?password=***&a=1"},
        LogCase{"UnicodeEscapedInside", "/h?p%u0061ssword=123", "/h?password=***"},
        LogCase{"RegistrationRepeat", "/reg.asp?user=a&password2=x&password=y",
                "/reg.asp?user=a&password2=***&password=***"},
        LogCase{"LeadingEquals", "/h?=password=5010203", "/h?password=***"},
        LogCase{"EmptyPassword", "/h?password=&a=1", "/h?password=***&a=1"},
        LogCase{"SimilarKeysStay", "/h?old_password=1&passwords=2",
                "/h?old_password=1&passwords=2"},
        LogCase{"RawBytesEscaped", std::string("/a b\r\n\xC4\xE3?c=\x01"),
                "/a%20b%0D%0A%C4%E3?c=%01"},
        LogCase{"PercentEscapesKept", "/%2e%2e?c=%E4", "/%2e%2e?c=%E4"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReducePassword, KeepsWhatTheCodecCarries) {
  EXPECT_EQ(ReducePassword("Demo123"), "demo123");
  EXPECT_EQ(ReducePassword("a-b c!"), "a?b?c?");
  EXPECT_EQ(ReducePassword("\xC4\xE3z"), "??z");
}

// Hashing the same password twice gives different salts, and so different hashes. Each record
// verifies only the exact password, and the empty string fails.
TEST(PasswordHash, SaltedAndVerified) {
  PasswordHash a, b;
  ASSERT_TRUE(HashPassword("demo123", &a));
  ASSERT_TRUE(HashPassword("demo123", &b));
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.hash, b.hash);
  EXPECT_TRUE(VerifyPassword("demo123", a));
  EXPECT_FALSE(VerifyPassword("demo124", a));
  EXPECT_FALSE(VerifyPassword("", a));
}

// Runs of slashes collapse to one, trailing slashes go and one leading slash is added. An empty
// input and "/" both give the empty string.
TEST(NormalizePrefix, OneLeadingSlashNoTrailingSlash) {
  EXPECT_EQ(Service::NormalizePrefix(""), "");
  EXPECT_EQ(Service::NormalizePrefix("/"), "");
  EXPECT_EQ(Service::NormalizePrefix("xinxi50"), "/xinxi50");
  EXPECT_EQ(Service::NormalizePrefix("//xinxi50//"), "/xinxi50");
  EXPECT_EQ(Service::NormalizePrefix("/a//b/"), "/a/b");
}

// Input is a descriptor limit and a count of listening servers. Output is the expected total and
// per-address connection caps.
struct FitCase {
  const char* name;
  uint64_t descriptors;
  size_t servers;
  size_t connections;
  size_t perAddress;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitToDescriptorsRows : public testing::TestWithParam<FitCase> {};

// Every server full, each connection streaming a file, still leaves the
// reserve: accepting never meets a process out of descriptors.
TEST_P(FitToDescriptorsRows, ConnectionsFitTheDescriptors) {
  const FitCase& c = GetParam();
  // Starting from the default ConnectionLimits is what makes the plentiful row expect 1024 and
  // 256.
  const ConnectionLimits limits = FitToDescriptors(ConnectionLimits{}, c.descriptors, c.servers);
  EXPECT_EQ(limits.maxConnections, c.connections);
  EXPECT_EQ(limits.maxConnectionsPerAddress, c.perAddress);
  // The bound charges 32 reserved descriptors, plus one listener and two per connection for each
  // server. For 1024 and one server: 32 + 1 + 2*495 = 1023. For three servers: 32 + 3*(1 + 2*164)
  // = 1019. Limits of 64 or less are exempt, because the floor of one connection can already
  // exceed them.
  if (c.descriptors > 64) {
    EXPECT_LE(32 + c.servers * (1 + 2 * limits.maxConnections), c.descriptors);
  }
}

// In every row the per-address cap is a quarter of the total, rounded down but never below one.
// For example 495/4 gives 123, and 1/4 gives 1.
INSTANTIATE_TEST_SUITE_P(
    Limits, FitToDescriptorsRows,
    testing::Values(FitCase{"CommonSoftLimit", 1024, 1, 495, 123},
                    FitCase{"ListenersShare", 1024, 3, 164, 41}, FitCase{"LowLimit", 96, 1, 31, 7},
                    FitCase{"PlentyKeepsTheConfiguredCeiling", 1u << 20, 1, 1024, 256},
                    FitCase{"BelowTheReserveStillServesOne", 20, 1, 1, 1}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorva::server
