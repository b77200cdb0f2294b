#include "core/version_number.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zorva {
namespace {

struct VersionCase {
  const char* name;
  const char* version;
  const char* than;
  bool newer;  // version is newer than than
  bool older;  // than is newer than version
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << '"' << c.version << "\" against \"" << c.than << '"';
}

class VersionOrder : public ::testing::TestWithParam<VersionCase> {};

// Both directions, so that a rule that answers true for equal versions, or
// false for everything, shows.
TEST_P(VersionOrder, ComparesAsNumbers) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(IsNewerVersion(Text(c.version), Text(c.than)), c.newer);
  EXPECT_EQ(IsNewerVersion(Text(c.than), Text(c.version)), c.older);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionOrder,
    ::testing::Values(VersionCase{"Equal", "1.5", "1.5", false, false},
                      VersionCase{"Newer", "1.6", "1.5", true, false},
                      VersionCase{"Older", "1.0", "1.5", false, true},
                      // Not the order of dotted parts: 2.10 is 2.1.
                      VersionCase{"TrailingZeroIsTheSameNumber", "2.10", "2.1", false, false},
                      VersionCase{"TwoTenIsOlderThanTwoNine", "2.10", "2.9", false, true},
                      VersionCase{"WholeAgainstDecimal", "2", "1.99", true, false},
                      // A missing version file gives an empty text.
                      VersionCase{"AnyVersionIsNewerThanNone", "0.1", "", true, false},
                      VersionCase{"MalformedIsZero", "abc", "0", false, false},
                      VersionCase{"MalformedIsOlderThanAny", "abc", "0.1", false, true},
                      VersionCase{"TrailingTextIsIgnored", " 3.5beta", "3.5", false, false},
                      VersionCase{"NotANumberIsUnordered", "nan", "1", false, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorva
