/*
 * Tests the parent PIN file and the limits file. The PIN tests set and check a PIN through its
 * file, which holds a salted PBKDF2-SHA256 line, never the PIN. They also compose a file from a
 * known derivation and reject damaged files. The limits test writes per-learner daily limits and
 * per-day extra minutes, reads them back equal with owner-only permissions, and shows that an
 * invalid file reads as defaults and is moved from its path.
 */
#include "family/parent_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/cp936.h"
#include "family/family_test_env.h"
#include "family/learning_record.h"
#include "family/parent_pin.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

TEST(ParentPin, KeptOnlyAsASaltedSlowHash) {
  const test::TempDir tempDir("zorva-family");
  const fs::path dir = tempDir.path();
  const std::string path = (dir / "pin").string();
  // With no file yet, nothing is set and no PIN matches.
  EXPECT_FALSE(PinIsSet(path));
  EXPECT_FALSE(CheckPin(path, "1234"));
  // Refused: first a PIN with a letter, then one with only three digits.
  EXPECT_FALSE(SetPin(path, "12a4"));
  EXPECT_FALSE(SetPin(path, "123"));
  ASSERT_TRUE(SetPin(path, "2468"));
  EXPECT_TRUE(PinIsSet(path));
  EXPECT_TRUE(CheckPin(path, "2468"));
  EXPECT_FALSE(CheckPin(path, "2469"));
  EXPECT_FALSE(CheckPin(path, ""));
  const std::string file = test::ReadFileBytes(path);
  EXPECT_EQ(file.find("2468"), std::string::npos);
  // The line holds the format name, version 1, the algorithm and 100000 iterations, followed by
  // the salt and the hash.
  EXPECT_TRUE(file.starts_with("zorva-pin 1 pbkdf2-sha256 100000 ")) << file;
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A fresh salt each time: the same PIN never gives the same file.
  const std::string other = (dir / "other").string();
  ASSERT_TRUE(SetPin(other, "2468"));
  EXPECT_NE(test::ReadFileBytes(other), file);
}

TEST(ParentPin, MatchesTheKnownDerivation) {
  // PBKDF2-HMAC-SHA256("passwd", "salt", 1 iteration): RFC 7914's vector,
  // its first 32 bytes.
  EXPECT_EQ(ComposePinFile("passwd", "salt", 1),
            "zorva-pin 1 pbkdf2-sha256 1 73616c74 "
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc\n");
  // The salt is written as hex, as "salt" turns into 73616c74 above. With one iteration the file
  // matches only the exact password, and "passwore" differs from it in the last letter.
  const std::string file = ComposePinFile("password", "0123456789abcdef", 1);
  EXPECT_TRUE(PinFileMatches(file, "password"));
  EXPECT_FALSE(PinFileMatches(file, "passwore"));
  // Each must fail: an empty file, zero iterations, a salt that is not hex, and a well-formed line
  // whose hash is not this password's.
  for (const char* damaged :
       {"", "zorva-pin 1 pbkdf2-sha256 0 00 00\n", "zorva-pin 1 pbkdf2-sha256 1 ZZ 00\n",
        "zorva-pin 1 pbkdf2-sha256 1 73616c74000000000000000000000000 "
        "0000000000000000000000000000000000000000000000000000000000000000\n"})
    EXPECT_FALSE(PinFileMatches(damaged, "password")) << damaged;
}

TEST(ParentSettingsFile, ReadsBackAndSetsADamagedFileAside) {
  const test::TempDir tempDir("zorva-family");
  const fs::path dir = tempDir.path();
  const std::string path = (dir / "limits").string();
  // A missing file reads as default settings.
  EXPECT_EQ(ReadParentSettings(path), ParentSettings{});
  ParentSettings settings;
  // A name with a space must survive the round trip.
  const Text zhang = FromUtf8("张 三");
  settings.limits[zhang] = DailyLimit{false, 30, 60, 10, DailyLimit::kNoLimit};
  settings.limits["li"] = DailyLimit{};
  const int64_t today = *ParseDate("2026-03-02");
  // Grants add up per day. 15 + 15 today gives 30, yesterday's 15 does not count today, and
  // tomorrow has none.
  settings.AddExtra(zhang, today - 1, 15);
  settings.AddExtra(zhang, today, 15);
  settings.AddExtra(zhang, today, 15);
  EXPECT_EQ(settings.ExtraMinutes(zhang, today), 30);
  EXPECT_EQ(settings.ExtraMinutes(zhang, today + 1), 0);
  ASSERT_TRUE(WriteParentSettings(path, settings));
  // The written file reads back equal, limits and grants on both days included.
  EXPECT_EQ(ReadParentSettings(path), settings);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(settings.LimitOf("nobody"), DailyLimit{});

  // Two limit lines for the same learner make the whole file invalid. It reads as defaults and is
  // no longer at its path.
  test::WriteBytes(path, "zorva-limits 1\nlimit :li 1 30 30 - -\nlimit :li 1 5 5 - -\n");
  EXPECT_EQ(ReadParentSettings(path), ParentSettings{});
  EXPECT_FALSE(test::Exists(path));
}

}  // namespace
}  // namespace zorva
