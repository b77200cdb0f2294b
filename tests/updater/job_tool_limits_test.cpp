// zorva-tool's sign-job and verify-job refuse what no updater would read:
// a destination part longer than a file system's names (255 bytes), and a
// job file larger than kMaxJobBytes, which they do not read whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "updater/job_keys.h"
#include "updater/update_job.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

// SetUp writes kKey to k.key as hex, so sign-job signs with the same key whose public half
// PublicHex gives to verify-job.
class JobToolLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.empty());
    std::ofstream(m_dir / "k.key") << ToHex(kKey.data(), kKey.size()) << "\n";
  }

  test::ProgramResult Run(const std::vector<std::string>& args) const {
    return test::RunProgram(ZORVA_TOOL_EXE, m_dir, args);
  }
  std::string Path(const char* name) const { return (m_dir / name).string(); }
  // Gives 32 bytes as 64 hex characters, the form verify-job takes on its command line.
  std::string PublicHex() const { return ToHex(PublicKeyOf(kKey).data(), 32); }

  // A job whose second file is help/NAME.
  static std::string Body(const std::string& name) {
    // Built with the library's own writer, so only the second file's name varies between calls.
    // The sizes of 1 and the 64-character hashes are never checked against real files.
    UpdateJob job;
    job.files.push_back({"zorva.xml", "/dl/zorva.xml", 1, std::string(64, 'a'), false});
    job.files.push_back({Text("help/" + name), "/dl/help.htm", 1, std::string(64, 'b'), false});
    job.version = "2.1";
    job.versionFile = "zorva.xml";
    return ComposeJobBody(job).value();
  }

  // Only the first nine bytes are listed, so aggregate initialisation sets the rest to zero.
  static constexpr PrivateKey kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  test::TempDir m_temp{"zorva-job-limits"};
  const fs::path m_dir = m_temp.path();
};

TEST_F(JobToolLimits, NamesLongerThanAFileSystemHoldsAreNeitherSignedNorVerified) {
  // 255 bytes is exactly the limit, so this job must be signed and verified.
  std::ofstream(m_dir / "ok.xml", std::ios::binary) << Body(std::string(255, 'n'));
  EXPECT_EQ(Run({"sign-job", Path("ok.xml"), Path("k.key")}).exitCode, 0);
  EXPECT_EQ(Run({"verify-job", Path("ok.xml"), PublicHex()}).exitCode, 0);

  // At 300 bytes, one part is 45 bytes over the limit.
  const std::string body = Body(std::string(300, 'n'));
  std::ofstream(m_dir / "long.xml", std::ios::binary) << body;
  const test::ProgramResult sign = Run({"sign-job", Path("long.xml"), Path("k.key")});
  EXPECT_EQ(sign.exitCode, 1);
  EXPECT_NE(sign.err.find("有一段名字长 300 字节，超过了文件系统允许的 255 字节"),
            std::string::npos)
      << sign.err;
  EXPECT_EQ(test::ReadFileBytes(m_dir / "long.xml"), body) << "the job was changed";

  // Signed by some other means, it still does not pass.
  std::ofstream(m_dir / "long.xml", std::ios::binary) << SignJobBody(body, kKey);
  const test::ProgramResult verify = Run({"verify-job", Path("long.xml"), PublicHex()});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_NE(verify.err.find("超过了文件系统允许的 255 字节"), std::string::npos) << verify.err;
}

// What the updater would refuse for what it writes or installs is refused
// before it is signed, and when it comes signed by other means.
TEST_F(JobToolLimits, OnlyProgramFilesAndPlainVersionsAreSignedOrVerified) {
  // Each case replaces the first occurrence of from. "<version>2.1<" cannot match inside
  // "<version_file>", so only the version tag changes.
  struct Case {
    std::string from, to;
    const char* messagePart;
  } cases[] = {
      {"help/a.htm", "zorva.lock", "锁文件 “zorva.lock”"},
      {"help/a.htm", "zorva.lock/x", "锁文件 “zorva.lock/x”"},
      {"help/a.htm", "zorva.socket", "“zorva.socket”"},
      {"help/a.htm", "learners/ann/movies.json", "学员自己的文件"},
      {"help/a.htm", "zorva_user.xml", "用户自己的文件 “zorva_user.xml”"},
      {"help/a.htm", "zorva.log", "日志文件"},
      {"help/a.htm", "dl/download.xml", "下载文件夹"},
      {"help/a.htm", "zorva_user.xml.Ab12Cd", "临时文件"},
      {"<version>2.1<", "<version>nan<", "版本 version（nan）不是一个普通的数"},
      {"<version>2.1<", "<version>1e40<", "版本 version（1e40）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string body = Body("a.htm");
    body.replace(body.find(c.from), c.from.size(), c.to);
    std::ofstream(m_dir / "job.xml", std::ios::binary) << body;
    const test::ProgramResult sign = Run({"sign-job", Path("job.xml"), Path("k.key")});
    EXPECT_EQ(sign.exitCode, 1);
    EXPECT_NE(sign.err.find(c.messagePart), std::string::npos) << sign.err;
    // A refused sign-job must leave the unsigned file exactly as it was written.
    EXPECT_EQ(test::ReadFileBytes(m_dir / "job.xml"), body) << "the job was changed";

    // SignJobBody signs the edited body without the tool's checks, so verify-job's own check is
    // what must refuse it.
    std::ofstream(m_dir / "job.xml", std::ios::binary) << SignJobBody(body, kKey);
    const test::ProgramResult verify = Run({"verify-job", Path("job.xml"), PublicHex()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.err.find(c.messagePart), std::string::npos) << verify.err;
  }
}

TEST_F(JobToolLimits, AFileLargerThanAnyJobIsRefused) {
  {
    // The inner block closes the stream, so the file is complete on disk before the tool reads it.
    std::ofstream big(m_dir / "big.xml", std::ios::binary);
    big << SignJobBody(Body("a.htm"), kKey);
    // Appending kMaxJobBytes spaces after a whole signed job makes the file larger than
    // kMaxJobBytes, whatever the job's own length.
    big << std::string(kMaxJobBytes, ' ');
  }
  for (const char* command : {"sign-job", "verify-job"}) {
    SCOPED_TRACE(command);
    // sign-job takes a key file and verify-job a public key in hex; the size check must come first
    // for both.
    const test::ProgramResult r = std::string(command) == "sign-job"
                                      ? Run({command, Path("big.xml"), Path("k.key")})
                                      : Run({command, Path("big.xml"), PublicHex()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("更新任务文件太大"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace zorva
