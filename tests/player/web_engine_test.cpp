// The browser switches the program adds to those of the environment.
#include "player/web_engine.h"

#include <gtest/gtest.h>

namespace zorva {
namespace {

// `given` stands for the switches from the environment, `added` for the one switch the program
// adds, and `expected` for the string after the call.
struct SwitchCase {
  const char* name;
  const char* given;
  const char* added;
  const char* expected;
};
// Failure messages show the row's name instead of the raw bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class ChromiumSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// AddChromiumSwitch changes the string in place.
TEST_P(ChromiumSwitchTest, EnvironmentWinsByWholeName) {
  std::string switches = GetParam().given;
  AddChromiumSwitch(switches, GetParam().added);
  EXPECT_EQ(switches, GetParam().expected);
}

// A new switch is appended after a single space. Whether a switch is already present is decided by
// its whole name up to any "=", so a longer or shorter name, or a name that only appears inside a
// value, counts as a different switch. When the switch is already present, the string is left
// exactly as given, spaces included.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChromiumSwitchTest,
    ::testing::Values(
        SwitchCase{"IntoNothing", "", "--disable-gpu", "--disable-gpu"},
        SwitchCase{"Appended", "--no-sandbox", "--disable-gpu", "--no-sandbox --disable-gpu"},
        SwitchCase{"AlreadyGiven", "--disable-gpu --no-sandbox", "--disable-gpu",
                   "--disable-gpu --no-sandbox"},
        SwitchCase{"LongerNameIsAnotherSwitch", "--disable-gpu-compositing", "--disable-gpu",
                   "--disable-gpu-compositing --disable-gpu"},
        SwitchCase{"ShorterNameIsAnotherSwitch", "--disable-gpu", "--disable-gpu-compositing",
                   "--disable-gpu --disable-gpu-compositing"},
        SwitchCase{"GivenValueWins", "--js-flags=--expose-gc", "--js-flags=--wasm-lazy-compilation",
                   "--js-flags=--expose-gc"},
        SwitchCase{"ValueDoesNotMakeAName", "--js-flags=--disable-gpu", "--disable-gpu",
                   "--js-flags=--disable-gpu --disable-gpu"},
        SwitchCase{"ExtraSpaces", "  --disable-gpu  ", "--disable-gpu", "  --disable-gpu  "}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorva
