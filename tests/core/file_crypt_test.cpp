/*
 * Checks EncryptFile and DecryptFile against a separate computation with nettle: RC4 over the
 * whole text, keyed with the MD5 digest of the password. The fixture gives each test a fresh
 * temporary folder and writes, reads and lists files there by name. Beyond matching bytes, the
 * tests pin the exact status texts sent to a StatusWindow, require a failed run to leave the
 * destination and the folder's entries as they were, and require the result to be owner-only and
 * to replace any older file, even when source and destination are the same path.
 */
#include "core/file_crypt.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace zorva {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSavedPassword = "qmvra.zk418";

// Keeps every SetText call in order, so a test can compare the whole sequence of reported texts at
// once.
class RecordingStatus : public StatusWindow {
 public:
  void SetText(const Text& text) override { texts.push_back(text.str()); }
  std::vector<std::string> texts;
};

// Writes each byte as two lowercase hex digits, high nibble first; for example byte 0x3f gives
// "3f".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The oracle: the whole plain text in one pass of RC4 keyed with the MD5
// digest of the password, as nettle computes it.
std::string Rc4WithMd5Key(const std::string& password, const std::string& plain) {
  md5_ctx hash;
  md5_init(&hash);
  md5_update(&hash, password.size(), reinterpret_cast<const uint8_t*>(password.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&hash, sizeof digest, digest);
  arcfour_ctx cipher;
  // All MD5_DIGEST_SIZE bytes of the digest form the RC4 key.
  arcfour_set_key(&cipher, sizeof digest, digest);
  std::string out(plain.size(), '\0');
  // One call over the whole text keeps the keystream unbroken, so the library matches only if it
  // carries the cipher state from one buffer to the next.
  arcfour_crypt(&cipher, plain.size(), reinterpret_cast<uint8_t*>(out.data()),
                reinterpret_cast<const uint8_t*>(plain.data()));
  return out;
}

class FileCrypt : public ::testing::Test {
 protected:
  // An empty path would make m_dir / name a bare name, and the helpers would touch files in the
  // working folder.
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }

  Text Path(const char* name) const { return Text((m_dir / name).string()); }

  void Write(const char* name, const std::string& bytes) const {
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the next call reads it.
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
  }

  std::string Read(const char* name) const {
    std::ifstream in(m_dir / name, std::ios::binary);
    // istreambuf_iterator copies bytes unformatted, zeros and whitespace included; a file that
    // cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Everything in the folder, so a left-behind temporary file shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so names are sorted before two listings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir m_temp{"zorva-crypt"};
  // Declared after m_temp, so the folder exists before its path is taken.
  const fs::path m_dir = m_temp.path();
};

TEST_F(FileCrypt, KnownAnswer) {
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_ctx hash;
  md5_init(&hash);
  // 11 is the byte count of kSavedPassword, without the terminating zero; the digest is checked
  // first so a later mismatch points at the cipher, not the key.
  md5_update(&hash, 11, reinterpret_cast<const uint8_t*>(kSavedPassword));
  md5_digest(&hash, sizeof digest, digest);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(digest), sizeof digest)),
            "b351fb3014d15a25ba9892f84b6ebc46");

  Write("plain", "<password>012345</password>");
  ASSERT_TRUE(EncryptFile(Path("plain"), Path("cipher"), kSavedPassword, nullptr));
  // The 27-byte plain text gives 54 hex digits, that is 27 bytes, so the cipher text carries no
  // header or padding.
  EXPECT_EQ(Hex(Read("cipher")), "f648e83e5414caeea24564c0138aa0bff1459652a7b060a0d3211b");
  ASSERT_TRUE(DecryptFile(Path("cipher"), Path("back"), kSavedPassword, nullptr));
  EXPECT_EQ(Read("back"), "<password>012345</password>");
}

class RoundTrip : public FileCrypt, public ::testing::WithParamInterface<size_t> {};

TEST_P(RoundTrip, KeyStreamRunsAcrossBlocks) {
  std::string plain(GetParam(), '\0');
  // Bytes vary with position and do not repeat every 256: byte 256 is 256 * 7 + 1 = 1793, which
  // keeps 1, while byte 0 is 0.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + i / 256);
  Write("plain", plain);

  ASSERT_TRUE(EncryptFile(Path("plain"), Path("cipher"), "pw", nullptr));
  const std::string cipher = Read("cipher");
  EXPECT_EQ(cipher.size(), plain.size());
  EXPECT_EQ(cipher, Rc4WithMd5Key("pw", plain));

  ASSERT_TRUE(EncryptFile(Path("plain"), Path("again"), "pw", nullptr));
  EXPECT_EQ(Read("again"), cipher) << "no salt: the same input gives the same file";

  ASSERT_TRUE(DecryptFile(Path("cipher"), Path("back"), "pw", nullptr));
  EXPECT_EQ(Read("back"), plain);
  EXPECT_EQ(Read("plain"), plain) << "the source stays as it was";
}

// 0 and 1 cover the smallest files; the other sizes sit on and beside multiples of 1000 bytes.
INSTANTIATE_TEST_SUITE_P(FileCrypt, RoundTrip, ::testing::Values(0, 1, 999, 1000, 1001, 2500, 3000),
                         [](const auto& row) { return "Bytes" + std::to_string(row.param); });

// An empty password still gives a key: the MD5 digest of zero bytes, the same as the oracle
// computes.
TEST_F(FileCrypt, EmptyPasswordHashesNoBytes) {
  Write("plain", "abc");
  ASSERT_TRUE(EncryptFile(Path("plain"), Path("cipher"), "", nullptr));
  EXPECT_EQ(Read("cipher"), Rc4WithMd5Key("", "abc"));
}

TEST_F(FileCrypt, WrongPasswordGoesUnnoticed) {
  const std::string plain = "<password>012345</password>";
  Write("plain", plain);
  ASSERT_TRUE(EncryptFile(Path("plain"), Path("cipher"), kSavedPassword, nullptr));
  RecordingStatus status;
  // Nothing catches the other password: decryption reports success and no status text, and gives
  // bytes of the right length that differ from the plain text.
  EXPECT_TRUE(DecryptFile(Path("cipher"), Path("back"), "another", &status));
  EXPECT_EQ(Read("back").size(), plain.size());
  EXPECT_NE(Read("back"), plain);
  EXPECT_TRUE(status.texts.empty());
}

TEST_F(FileCrypt, EncryptReportsEveryStepInOrder) {
  Write("plain", "x");
  RecordingStatus status;
  ASSERT_TRUE(EncryptFile(Path("plain"), Path("cipher"), kSavedPassword, &status));
  // The source path comes first, then five step texts, each ending in a space and a newline; a
  // successful run adds nothing after the buffer step.
  EXPECT_EQ(status.texts, (std::vector<std::string>{
                              Path("plain").str(),
                              "A cryptographic provider has been acquired. \n",
                              "A hash object has been created. \n",
                              "The password has been added to the hash. \n",
                              "An encryption key is derived from the password hash. \n",
                              "Memory has been allocated for the buffer. \n",
                          }));
}

struct FailureCase {
  const char* name;
  bool encrypt;
  const char* source;              // name in the test folder; "plain" exists
  const char* destination;         // name in the test folder
  std::vector<std::string> texts;  // "<source>" stands for the source path
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << (c.encrypt ? "encrypt " : "decrypt ") << c.source << " -> " << c.destination;
}

class Failure : public FileCrypt, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, ReportsAndLeavesTheDestinationAlone) {
  const FailureCase& c = GetParam();
  Write("plain", "secret");
  Write("kept", "an older saved file");
  fs::create_directory(m_dir / "folder");
  // Taken after all three entries are made, so the later comparison shows any file the call
  // created or left behind.
  const std::vector<std::string> before = Names();

  RecordingStatus status;
  bool ok = c.encrypt ? EncryptFile(Path(c.source), Path(c.destination), "pw", &status)
                      : DecryptFile(Path(c.source), Path(c.destination), "pw", &status);
  EXPECT_FALSE(ok);
  std::vector<std::string> expected = c.texts;
  // The source path depends on the temporary folder, so the placeholder is filled in here.
  for (std::string& t : expected) {
    if (t == "<source>") t = Path(c.source).str();
  }
  EXPECT_EQ(status.texts, expected);
  EXPECT_EQ(Read("kept"), "an older saved file");
  EXPECT_EQ(Names(), before) << "no file created, none left behind";
}

const char* const kEncryptSteps[] = {
    "A cryptographic provider has been acquired. \n",
    "A hash object has been created. \n",
    "The password has been added to the hash. \n",
    "An encryption key is derived from the password hash. \n",
    "Memory has been allocated for the buffer. \n",
};

// Expected texts for an encryption that gets past its setup: the source path, the five steps, then
// the given failure text.
std::vector<std::string> EncryptStepsThen(const char* failure) {
  std::vector<std::string> texts = {"<source>"};
  texts.insert(texts.end(), std::begin(kEncryptSteps), std::end(kEncryptSteps));
  texts.push_back(failure);
  return texts;
}

// Encryption reports the source path before opening anything, while decryption reports only its
// failure. "nowhere" does not exist, so a destination inside it cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    FileCrypt, Failure,
    ::testing::Values(
        FailureCase{"EncryptMissingSource",
                    true,
                    "missing",
                    "kept",
                    {"<source>", "Error opening source plaintext file!"}},
        FailureCase{
            "DecryptMissingSource", false, "missing", "kept", {"Error opening ciphertext file!"}},
        FailureCase{"EncryptIntoMissingFolder",
                    true,
                    "plain",
                    "nowhere/kept",
                    {"<source>", "Error opening destination ciphertext file!"}},
        FailureCase{"DecryptIntoMissingFolder",
                    false,
                    "plain",
                    "nowhere/kept",
                    {"Error opening plaintext file!"}},
        FailureCase{"EncryptOverAFolder",
                    true,
                    "plain",
                    "folder",
                    {"<source>", "Error opening destination ciphertext file!"}},
        FailureCase{
            "DecryptOverAFolder", false, "plain", "folder", {"Error opening plaintext file!"}},
        // A folder opens as a file but cannot be read: the run fails after
        // the destination was opened, and the older file must survive.
        FailureCase{"EncryptUnreadableSource", true, "folder", "kept",
                    EncryptStepsThen("Error reading plaintext!\n")},
        FailureCase{
            "DecryptUnreadableSource", false, "folder", "kept", {"Error reading ciphertext!"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FileCrypt, DestinationIsReadableByItsOwnerOnly) {
  Write("plain", "secret");
  Write("cipher", "older");
  fs::permissions(m_dir / "cipher", fs::perms(0644));
  // With umask 0 and an older 0644 file, a plain create or rewrite would leave group and others
  // able to read, so 0600 afterwards shows the mode is set explicitly. umask is restored before
  // any assertion, since a failing ASSERT returns at once and would leave it at zero for later
  // tests.
  const mode_t oldMask = ::umask(0);
  const bool encrypted = EncryptFile(Path("plain"), Path("cipher"), "pw", nullptr);
  const bool decrypted = DecryptFile(Path("cipher"), Path("back"), "pw", nullptr);
  ::umask(oldMask);
  ASSERT_TRUE(encrypted);
  ASSERT_TRUE(decrypted);
  for (const char* name : {"cipher", "back"}) {
    struct stat info {};
    ASSERT_EQ(::stat((m_dir / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  // Only the three named files remain, so neither call left a temporary file.
  EXPECT_EQ(Names(), (std::vector<std::string>{"back", "cipher", "plain"}));
}

TEST_F(FileCrypt, ReplacesAnExistingDestinationAndWorksInPlace) {
  Write("plain", "new content");
  // The older content is longer than the new, so any of its bytes left at the end would show.
  Write("cipher", "a much longer older content that must not survive");
  ASSERT_TRUE(EncryptFile(Path("plain"), Path("cipher"), "pw", nullptr));
  EXPECT_EQ(Read("cipher"), Rc4WithMd5Key("pw", "new content"));

  // Same path as source and destination: the result must be the decrypted text, not an empty or
  // half-written file.
  ASSERT_TRUE(DecryptFile(Path("cipher"), Path("cipher"), "pw", nullptr));
  EXPECT_EQ(Read("cipher"), "new content");
}

}  // namespace
}  // namespace zorva
