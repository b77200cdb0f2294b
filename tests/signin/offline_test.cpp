// Learning on without a server: when the login dialog offers it, and the
// learner's offline key, which must never hold the password and must refuse
// any other one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "signin/offline_choice.h"
#include "signin/offline_key.h"
#include "support/file_bytes.h"

namespace zorva {
namespace {

// offer is what DecideOfflineOffer must return for world.
struct OfferCase {
  const char* name;
  OfflineWorld world;
  OfflineOffer offer;
};

// Lets gtest print the case by its name.
void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

class OfflineOffers : public testing::TestWithParam<OfferCase> {};

TEST_P(OfflineOffers, OnlyWhenItCanWork) {
  EXPECT_EQ(DecideOfflineOffer(GetParam().world), GetParam().offer);
}

using O = OfflineOffer;
// Only the row with the first flag false and both others true expects OfferOffline; every other
// combination listed expects None.
INSTANTIATE_TEST_SUITE_P(
    SignIn, OfflineOffers,
    testing::Values(OfferCase{"ServerAnswered", {true, true, true}, O::None},
                    OfferCase{"NothingKept", {false, false, true}, O::None},
                    OfferCase{"NeverOnlineHere", {false, true, false}, O::None},
                    OfferCase{"NeitherKeptNorKnown", {false, false, false}, O::None},
                    OfferCase{"KeptAndKnown", {false, true, true}, O::OfferOffline}),
    [](const auto& row) { return std::string(row.param.name); });

// Each test gets a fresh directory from mkdtemp, and TearDown removes it with all its contents.
class OfflineKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zorva-offline-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, which is why pattern is a writable array and not a
    // literal.
    m_dir = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string KeyPath() const { return m_dir + "/" + kOfflineKeyName; }
  std::string m_dir;
};

// Before any key exists the check reports NeverOnlineHere. After two writes only the second
// password passes: the older one, a prefix, another letter case and the empty string each give
// WrongPassword.
TEST_F(OfflineKeyTest, AcceptsOnlyThePasswordOfTheLastOnlineSignIn) {
  EXPECT_EQ(DecideOfflineSignIn(CheckOfflineKey(m_dir, "secret")), OfflineSignIn::NeverOnlineHere);
  ASSERT_TRUE(WriteOfflineKey(m_dir, "old-Pass1"));
  ASSERT_TRUE(WriteOfflineKey(m_dir, "secret\xC3\xA9"));
  EXPECT_EQ(DecideOfflineSignIn(CheckOfflineKey(m_dir, "secret\xC3\xA9")), OfflineSignIn::Offline);
  for (const char* wrong : {"old-Pass1", "secret", "Secret\xC3\xA9", ""}) {
    EXPECT_EQ(DecideOfflineSignIn(CheckOfflineKey(m_dir, wrong)), OfflineSignIn::WrongPassword)
        << wrong;
  }
  struct stat st {};
  ASSERT_EQ(::stat(KeyPath().c_str(), &st), 0);
  // The key file is readable by its owner only, and it does not contain the password text.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::ReadFileBytes(KeyPath()).find("secret"), std::string::npos);
}

// The same password written twice gives different bytes, so each write uses a new salt.
TEST_F(OfflineKeyTest, SameSaltNeverTwice) {
  ASSERT_TRUE(WriteOfflineKey(m_dir, "pw"));
  const std::string first = test::ReadFileBytes(KeyPath());
  ASSERT_TRUE(WriteOfflineKey(m_dir, "pw"));
  EXPECT_NE(test::ReadFileBytes(KeyPath()), first);
}

// A key file that cannot be parsed counts as no key at all, NeverOnlineHere, and never as a wrong
// password.
TEST_F(OfflineKeyTest, KeyThatDoesNotReadLetsNobodyIn) {
  ASSERT_TRUE(WriteOfflineKey(m_dir, "pw"));
  const std::string good = test::ReadFileBytes(KeyPath());
  // Offset just after the last blank, where the hash text begins, so the damaged variants can keep
  // the head and replace the hash.
  const size_t hashAt = good.rfind(' ') + 1;
  const std::vector<std::string> damaged = {
      "",
      good.substr(0, good.size() - 1),                       // cut
      good.substr(0, hashAt) + std::string(64, 'g') + "\n",  // not hex
      good.substr(0, hashAt) + std::string(62, '0') + "\n",  // short
      "zorva-offline-key 1\npbkdf2-sha256 99999999999 " +    // would take hours
          good.substr(good.find(' ', 35) + 1),
      "zorva-offline-key 1\nplain pw\n",
  };
  for (const std::string& text : damaged) {
    test::WriteBytes(KeyPath(), text);
    EXPECT_EQ(DecideOfflineSignIn(CheckOfflineKey(m_dir, "pw")), OfflineSignIn::NeverOnlineHere)
        << text;
  }
}

}  // namespace
}  // namespace zorva
