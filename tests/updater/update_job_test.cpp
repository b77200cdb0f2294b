// The job file: what the tool writes reads back, and the reader refuses
// every file that is not exactly a job signed with the trusted key.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

#include "core/sha256.h"
#include "core/xml.h"
#include "updater/job_keys.h"
#include "updater/job_version.h"
#include "updater/shown_text.h"
#include "updater/update_job.h"

namespace zorva {
namespace {

// Byte i is i*7+1 cut to 8 bits, so the bytes run 1, 8, 15, and so on.
const PrivateKey kKey = [] {
  PrivateKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  return key;
}();
// Flipping the lowest bit of the first byte gives a different key. A body signed with it must not
// verify against kKey's public key.
const PrivateKey kOtherKey = [] {
  PrivateKey key = kKey;
  key[0] ^= 1;
  return key;
}();

// A 64-character hex digest, the form every file line carries; no file is ever hashed against it
// here.
const std::string kHash(64, 'a');

// The size 18 is the length of "<zorva>2.1</zorva>", and its hash is that text's real SHA-256.
// Only the third file is executable.
UpdateJob SampleJob() {
  UpdateJob job;
  job.restart = true;
  job.files.push_back(
      {"zorva.xml", "/dl/2.1/zorva.xml", 18, Sha256Hex("<zorva>2.1</zorva>"), false});
  // Names the lookup could mistake for attribute names or values.
  job.files.push_back(
      {"help/size url local order.htm", "/dl/2.1/help/size%20url.htm", 0, kHash, false});
  job.files.push_back({"games/shuzi.exe", "/dl/shuzi.exe", 1234567, kHash, true});
  job.version = "2.1";
  job.versionFile = "zorva.xml";
  return job;
}

std::string SignedSample() { return SignJobBody(ComposeJobBody(SampleJob()).value(), kKey); }

// A body written by hand around one file line, for what the tool never writes.
std::string HandBody(const std::string& local, const std::string& size = "3",
                     const std::string& count = "1", const std::string& extra = "") {
  // Lines end in CRLF, and the single file has order 1. local is both the destination and the
  // version file, so the version-file check passes and each case trips only its own fault. extra
  // is inserted just before the closing tag, which lets a case add a second file.
  return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<zupdate_job>\r\n<restart>0</restart>\r\n"
         "<version>1.0</version>\r\n<version_file>" +
         local + "</version_file>\r\n<count>" + count + "</count>\r\n<file order=\"1\" size=\"" +
         size + "\" sha256=\"" + kHash + "\" executable=\"0\"/>\r\n<local order=\"1\">" + local +
         "</local>\r\n<url order=\"1\">/dl/x</url>\r\n" + extra + "</zupdate_job>\r\n";
}

TEST(UpdateJob, WhatTheToolWritesReadsBackWithTheTrustedKey) {
  const JobReadResult read = ReadSignedJob(SignedSample(), PublicKeyOf(kKey));
  ASSERT_TRUE(read.job) << read.error;
  const UpdateJob expected = SampleJob();
  EXPECT_TRUE(read.job->restart);
  EXPECT_EQ(read.job->version, Text("2.1"));
  EXPECT_EQ(read.job->versionFile, Text("zorva.xml"));
  ASSERT_EQ(read.job->files.size(), expected.files.size());
  for (size_t i = 0; i < expected.files.size(); ++i) {
    const JobFile& got = read.job->files[i];
    const JobFile& want = expected.files[i];
    EXPECT_EQ(got.local, want.local);
    EXPECT_EQ(got.url, want.url);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.sha256, want.sha256);
    EXPECT_EQ(got.executable, want.executable);
  }
}

TEST(UpdateJob, TheClientsLookupSeesTheSameValues) {
  // Support inspects jobs with zorva-tool xml-value, which is this lookup.
  const Text file(SignedSample());
  // The lookup returns element text when its last argument is empty, and an attribute's value when
  // one is named.
  EXPECT_EQ(GetXmlValue(file, "restart", "", "", ""), "1");
  EXPECT_EQ(GetXmlValue(file, "local", "order", "2", ""), "help/size url local order.htm");
  EXPECT_EQ(GetXmlValue(file, "file", "order", "3", "size"), "1234567");
  EXPECT_EQ(GetXmlValue(file, "file", "order", "3", "executable"), "1");
  // 128 hex characters are 64 signature bytes.
  EXPECT_EQ(GetXmlValue(file, "signature", "", "", "").GetLength(), 128);
}

// SignedPart recovers the body exactly, and signing that body again with the same key reproduces
// the whole file.
TEST(UpdateJob, SigningAgainGivesTheSameFile) {
  const std::string file = SignedSample();
  EXPECT_EQ(SignJobBody(SignedPart(file, nullptr).value(), kKey), file);
}

struct BadFile {
  const char* name;
  std::string file;
  const char* errorPart;  // a piece of the message the user sees
};

// Printing only the name keeps large cases, such as kMaxJobBytes+1 spaces, out of gtest's output.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class RefusedJob : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusedJob, IsRefusedWithAReason) {
  const JobReadResult read = ReadSignedJob(GetParam().file, PublicKeyOf(kKey));
  EXPECT_FALSE(read.job);
  // Each refusal must carry its part of the message, so a case fails if it is refused for another
  // reason.
  EXPECT_NE(read.error.find(GetParam().errorPart), std::string::npos) << read.error;
  // Whole sentences: the updater goes on with "没有修改任何文件。".
  EXPECT_TRUE(read.error.ends_with("。")) << read.error;
}

std::vector<BadFile> BadFiles() {
  const std::string good = SignedSample();
  const std::string body(SignedPart(good, nullptr).value());
  std::string flipped = good;
  // body is a prefix of good, so an index found in body points at the same byte in good. The first
  // '1' of the size 1234567 becomes '2', after signing.
  flipped[body.find("1234567")] = '2';
  std::string upperHex = good;
  // The signature's hex starts 11 bytes after the body, just past the 11 characters of
  // "<signature>". Uppercasing all 128 of them must break verification.
  for (size_t i = body.size() + 11; i < body.size() + 11 + 128; ++i) {
    upperHex[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upperHex[i])));
  }
  auto signedBody = [](const std::string& b) { return SignJobBody(b, kKey); };
  // The sample body with one piece replaced: what a reader matching names
  // by substring would read differently from what it seems to say.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string b = body;
    const size_t at = b.find(from);
    return at == std::string::npos ? std::string("(not found: ") + from + ")"
                                   : signedBody(b.replace(at, from.size(), to));
  };
  // Each case is meant to carry a single fault. Paths, sizes and counts are varied through
  // HandBody, and near misses of the written form through edited.
  return {
      {"Unsigned", body, "没有签名"},
      {"Empty", "", "没有签名"},
      {"TruncatedInTheSignature", good.substr(0, good.size() - 40), "签名行不完整"},
      {"TruncatedInTheBody", good.substr(0, body.size() / 2), "没有签名"},
      {"BodyCutButSignatureKept", good.substr(0, 40) + good.substr(body.size()), "签名无效"},
      {"SignedWithAnotherKey", SignJobBody(body, kOtherKey), "签名无效"},
      {"ChangedAfterSigning", flipped, "签名无效"},
      {"SignatureInCapitals", upperHex, "签名无效"},
      {"BytesAfterTheSignature", good + "<count>1</count>", "签名行不完整"},
      {"ParentLevel", signedBody(HandBody("../zorva.xml")), "不安全"},
      {"ParentLevelInside", signedBody(HandBody("help/../../x")), "不安全"},
      {"Absolute", signedBody(HandBody("/etc/passwd")), "不安全"},
      {"EmptyPart", signedBody(HandBody("help//x")), "不安全"},
      {"CurrentLevel", signedBody(HandBody("./x")), "不安全"},
      {"Backslash", signedBody(HandBody("..\\x")), "不安全"},
      {"NoDestination", signedBody(HandBody("")), "不安全"},
      {"SizeNotANumber", signedBody(HandBody("x", "12a")), "大小"},
      {"SizeNegative", signedBody(HandBody("x", "-1")), "大小"},
      {"SizeBeyondAnyFile", signedBody(HandBody("x", "99999999999999999999")), "大小"},
      {"CountHigherThanTheFiles", signedBody(HandBody("x", "3", "2")), "不存在"},
      {"CountLowerThanTheFiles",
       signedBody(HandBody("x", "3", "1",
                           "<file order=\"2\" size=\"1\" sha256=\"" + kHash +
                               "\" executable=\"0\"/>\r\n<local order=\"2\">y</local>\r\n")),
       "多于"},
      {"NoCount", signedBody(HandBody("x", "3", "")), "count"},
      // Read by substring, each of these would say something other than it
      // seems; only the one written form is accepted.
      {"AnAttributeWhoseNameEndsInAnother",
       edited("<file order=\"3\" size", "<file order=\"3\" xsize=\"999\" size"), "标准写法"},
      {"ATagWhoseNameStartsWithAnother",
       edited("<local order=\"1\">", "<localx order=\"1\">evil.sh</localx>\r\n<local order=\"1\">"),
       "更新任务"},
      {"ATagHiddenInAnAttribute",
       edited("<restart>1</restart>", "<restart note=\"<restart>0</restart>\">1</restart>"),
       "标准写法"},
      {"OtherLineEnds", signedBody(std::string(body).replace(body.find("\r\n"), 2, "\n")),
       "标准写法"},
      {"NoVersion", edited("<version>2.1</version>", "<version></version>"), "version"},
      {"AVersionFileTheJobDoesNotDeliver",
       edited("<version_file>zorva.xml</version_file>", "<version_file>other.xml</version_file>"),
       "版本文件"},
      {"TheSameDestinationTwice",
       signedBody(HandBody("x", "3", "2",
                           "<file order=\"2\" size=\"1\" sha256=\"" + kHash +
                               "\" executable=\"0\"/>\r\n<local order=\"2\">x</local>\r\n"
                               "<url order=\"2\">/dl/y</url>\r\n")),
       "重复"},
      {"ANameLongerThanTheFileSystemAllows", signedBody(HandBody("a/" + std::string(256, 'n'))),
       "有一段名字长 256 字节，超过了文件系统允许的 255 字节"},
      {"LargerThanAnyJob", std::string(kMaxJobBytes + 1, ' '), "更新任务文件太大"},
      {"AnEscapeSequenceInADestination", signedBody(HandBody("\x1b]0;owned\x07x")),
       "“\\x1b]0;owned\\x07x”。"},
      {"AFileWhereAnotherNeedsAFolder",
       signedBody(HandBody("x", "3", "2",
                           "<file order=\"2\" size=\"1\" sha256=\"" + kHash +
                               "\" executable=\"0\"/>\r\n<local order=\"2\">x/y</local>\r\n"
                               "<url order=\"2\">/dl/y</url>\r\n")),
       "冲突"},
  };
}

// Rows are named from BadFile::name, so each name must be unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(UpdateJob, RefusedJob, ::testing::ValuesIn(BadFiles()),
                         [](const testing::TestParamInfo<BadFile>& row) {
                           return std::string(row.param.name);
                         });

// The longest accepted form is 10 digits, a dot and 5 digits. Zero in any spelling, signs, spaces,
// exponents and non-ASCII digits are all refused.
TEST(UpdateJob, AVersionIsAPlainNumberGreaterThanZero) {
  struct Case {
    std::string version;
    bool plain;
  } cases[] = {
      {"2", true},
      {"2.1", true},
      {"10.25", true},
      {"0.1", true},
      {"02.10", true},
      {"1234567890.12345", true},    // the longest
      {"1234567890.123456", false},  // one more
      {"", false},
      {"0", false},
      {"0.000", false},
      {".5", false},
      {"2.", false},
      {"1.2.3", false},
      {"-1", false},
      {"+2", false},
      {" 2", false},
      {"2 ", false},
      {"2,1", false},
      {"nan", false},
      {"inf", false},
      {"1e40", false},
      {"0x10", false},
      {"2.0abc", false},
      {"\xef\xbc\x92", false},  // a full-width digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainVersion(c.version), c.plain) << "\"" << c.version << "\"";
  }
}

// Without a limit, 255 bytes per part is allowed. A limit of 254 refuses the same file, and 1024
// lets a 256-byte part through.
TEST(UpdateJob, NamesAsLongAsTheFileSystemAllowsAreRead) {
  const std::string longest(255, 'n');
  const std::string file = SignJobBody(HandBody("a/" + longest), kKey);
  EXPECT_TRUE(ReadSignedJob(file, PublicKeyOf(kKey)).job);
  // The file system the job is put on decides.
  EXPECT_FALSE(ReadSignedJob(file, PublicKeyOf(kKey), 254).job);
  EXPECT_TRUE(
      ReadSignedJob(SignJobBody(HandBody("a/" + longest + "n"), kKey), PublicKeyOf(kKey), 1024)
          .job);
}

// RestartHint reads a bare fragment without a signature. It gives -1 when no restart value is
// found and when the text exceeds kMaxJobBytes.
TEST(UpdateJob, TheRestartHintIsReadFromAnyText) {
  EXPECT_EQ(RestartHint(SignedSample()), 1);
  EXPECT_EQ(RestartHint("<zupdate_job><restart>0</restart>"), 0);
  EXPECT_EQ(RestartHint("not a job"), -1);
  EXPECT_EQ(RestartHint(std::string(kMaxJobBytes + 1, ' ')), -1);
}

TEST(UpdateJob, ShownTextEscapesWhatWouldActInsteadOfShowing) {
  EXPECT_EQ(Shown("数字连连看 shuzi.exe"), "数字连连看 shuzi.exe");
  // ESC and DEL each become \x followed by two lowercase hex digits.
  EXPECT_EQ(Shown("a\x1b[31mb\x7f"), "a\\x1b[31mb\\x7f");
  EXPECT_EQ(Shown("line\nnext\r"), "line\\x0anext\\x0d");
  // ShownMessage keeps the newline as a line break but still escapes the carriage return.
  EXPECT_EQ(ShownMessage("line\nnext\r"), "line\nnext\\x0d");
  // Direction overrides and isolates, marks, line separators, C1 controls.
  EXPECT_EQ(Shown("\u202eexe.txt"), "\\u202eexe.txt");
  EXPECT_EQ(Shown("\u2066a\u2069\u200f\u061c\u2028"), "\\u2066a\\u2069\\u200f\\u061c\\u2028");
  EXPECT_EQ(Shown("\xc2\x9b"), "\\u009b");
  // Bytes that are not UTF-8, one by one.
  EXPECT_EQ(Shown("\xff\xc3(\xe2\x80"), "\\xff\\xc3(\\xe2\\x80");
  EXPECT_EQ(Shown(std::string_view("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(ShownShort("abcdef", 3), "abc…");
  // Each of these Chinese characters is three UTF-8 bytes, so a limit of 6 keeps two of them
  // before the ellipsis.
  EXPECT_EQ(ShownShort("数字连连看", 6), "数字…");
}

TEST(UpdateJob, TheToolWritesNoJobItCouldNotReadBack) {
  // Each name is both the only file and the version file, so any refusal comes from the name
  // alone.
  for (const char* local : {"a\"b", "a<b", "a>b", "../x", "a\nb"}) {
    UpdateJob job;
    job.files.push_back({local, "/dl/x", 1, kHash, false});
    job.version = "1";
    job.versionFile = local;
    EXPECT_FALSE(ComposeJobBody(job)) << local;
  }
  // A job with no files and no version is not written either.
  EXPECT_FALSE(ComposeJobBody(UpdateJob{}));
}

TEST(UpdateJob, KeyFilesSkipCommentsAndRefuseShortKeys) {
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "/good.key";
  const std::string bad = dir + "/bad.key";
  {
    // Comment and blank lines are skipped, and a CRLF ending is accepted.
    std::ofstream(good) << "# demo only\n\n" << ToHex(kKey.data(), kKey.size()) << "\r\n";
    // 31 bytes is one short of a full key.
    std::ofstream(bad) << "# demo only\n" << ToHex(kKey.data(), 31) << "\n";
  }
  std::string error;
  EXPECT_EQ(ReadPrivateKeyFile(good, &error), kKey);
  EXPECT_FALSE(ReadPrivateKeyFile(bad, &error));
  EXPECT_FALSE(ReadPrivateKeyFile(dir + "/missing.key", &error));
}

}  // namespace
}  // namespace zorva
