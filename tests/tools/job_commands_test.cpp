// zorva-tool's update job commands, run as a content author runs them: the
// built binary on real folders and key files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/xml.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

using Result = test::ProgramResult;
using test::ReadFileBytes;

class JobCommands : public ::testing::Test {
 protected:
  // An empty path would make every Path() below relative, so the tool would read and write in the
  // test process's own working directory instead of a private folder.
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }

  // Each call starts the built tool afresh, with the fixture's folder and these arguments, and
  // collects its exit code, standard output and standard error.
  Result Run(const std::vector<std::string>& args) const {
    return test::RunProgram(ZORVA_TOOL_EXE, m_dir, args);
  }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  // Parent folders are created first, so nested names such as pkg/help/what new.htm can be written
  // in one call. Binary mode keeps the bytes exactly as given. The executable flag adds owner
  // execute to whatever permissions the file already got.
  void Write(const std::string& name, const std::string& bytes, bool executable = false) const {
    fs::create_directories((m_dir / name).parent_path());
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
    if (executable) fs::permissions(m_dir / name, fs::perms::owner_exec, fs::perm_options::add);
  }

  // m_temp must stay declared before m_dir, because m_dir is initialised from m_temp.path() and
  // members are built in declaration order.
  test::TempDir m_temp{"zorva-tool-job"};
  const fs::path m_dir = m_temp.path();
};

TEST_F(JobCommands, AKeyAJobAndItsSignatureWorkTogether) {
  const Result key = Run({"make-key", Path("author.key")});
  ASSERT_EQ(key.exitCode, 0) << key.err;
  // The public key is the first line of standard output: 64 hex characters, which is 32 bytes.
  const std::string pub = key.out.substr(0, key.out.find('\n'));
  ASSERT_EQ(pub.size(), 64u);
  // Masking with perms::all drops the special bits, so this requires exactly owner read and write
  // and nothing for group or others.
  EXPECT_EQ(fs::status(Path("author.key")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string keyFile = ReadFileBytes(Path("author.key"));
  // A second make-key on an existing file must fail and leave the first key byte for byte.
  EXPECT_EQ(Run({"make-key", Path("author.key")}).exitCode, 1);
  EXPECT_EQ(ReadFileBytes(Path("author.key")), keyFile) << "a key file is never overwritten";

  Write("pkg/zorva.xml", "<zorva>2.1</zorva>");
  Write("pkg/help/what new.htm", "new");
  Write("pkg/bin/run.sh", "#!/bin/sh\n", /*executable=*/true);
  // The server path ends in a slash, and the lines checked below show it joined directly to each
  // relative name to form the download path.
  ASSERT_EQ(
      Run({"make-job", Path("pkg"), "/dl/p/", Path("job.xml"), "--restart", "--version", "2.1"})
          .exitCode,
      0);
  const Result sign = Run({"sign-job", Path("job.xml"), Path("author.key")});
  ASSERT_EQ(sign.exitCode, 0) << sign.err;

  const Result verified = Run({"verify-job", Path("job.xml"), pub});
  ASSERT_EQ(verified.exitCode, 0) << verified.err;
  // The first 32 bytes are "restart\t1\n" (10 bytes) followed by "version\t2.1\tversion file\n"
  // (22 bytes).
  EXPECT_EQ(verified.out.substr(0, 32), "restart\t1\nversion\t2.1\tzorva.xml\n");
  // 10 is the size of "#!/bin/sh\n", the bytes written for run.sh.
  EXPECT_NE(verified.out.find("bin/run.sh\t10\t"), std::string::npos) << verified.out;
  // The 1 is the executable flag that Write set for run.sh.
  EXPECT_NE(verified.out.find("\t1\t/dl/p/bin/run.sh\n"), std::string::npos) << verified.out;
  // The space in "what new.htm" is percent-encoded in the download path, and the flag is 0 because
  // this file was written without execute permission.
  EXPECT_NE(verified.out.find("\t0\t/dl/p/help/what%20new.htm\n"), std::string::npos);
  // Support looks into jobs with the client's lookup.
  EXPECT_EQ(ReadXmlValue(Text(Path("job.xml")), "local", "order", "3", ""), "zorva.xml");

  // The build's updater trusts the demo key, not this one.
  const Result untrusted = Run({"verify-job", Path("job.xml")});
  EXPECT_EQ(untrusted.exitCode, 1);
  EXPECT_NE(untrusted.err.find("签名无效"), std::string::npos) << untrusted.err;
}

// Signing an already signed job must give the same bytes, so the old signature is replaced rather
// than a second one appended.
TEST_F(JobCommands, SigningAgainReplacesTheSignatureAndNonJobsStayUnsigned) {
  ASSERT_EQ(Run({"make-key", Path("k")}).exitCode, 0);
  Write("pkg/a.txt", "a");
  ASSERT_EQ(Run({"make-job", Path("pkg"), "/dl", Path("job.xml"), "--version", "1.5",
                 "--version-file", "a.txt"})
                .exitCode,
            0);
  ASSERT_EQ(Run({"sign-job", Path("job.xml"), Path("k")}).exitCode, 0);
  const std::string once = ReadFileBytes(Path("job.xml"));
  ASSERT_EQ(Run({"sign-job", Path("job.xml"), Path("k")}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Path("job.xml")), once);

  Write("not-a-job.xml", "<zorva>2.1</zorva>");
  // A file without the job's structure is refused and left untouched.
  EXPECT_EQ(Run({"sign-job", Path("not-a-job.xml"), Path("k")}).exitCode, 1);
  EXPECT_EQ(ReadFileBytes(Path("not-a-job.xml")), "<zorva>2.1</zorva>");
  // A body the writer would not have written is never signed: it could
  // mean one thing to one reader and another to the next.
  std::string ambiguous = once.substr(0, once.find("<signature>"));
  ambiguous.replace(ambiguous.find("<file order"), 5, "<file xsize=\"999\"");
  Write("ambiguous.xml", ambiguous);
  const Result refused = Run({"sign-job", Path("ambiguous.xml"), Path("k")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("标准写法"), std::string::npos) << refused.err;
  // A key file whose only non-comment line holds 3 bytes of hex is refused, and the job keeps its
  // earlier signature.
  Write("short.key", "# too short\nabcdef\n");
  EXPECT_EQ(Run({"sign-job", Path("job.xml"), Path("short.key")}).exitCode, 1);
  EXPECT_EQ(ReadFileBytes(Path("job.xml")), once);
}

// Each case begins from a valid command on a folder holding ok.txt, then adds exactly one fault,
// so each refusal can only come from that fault.
TEST_F(JobCommands, MakeJobRefusesWhatAJobCannotHold) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* serverPath;
    std::vector<std::string> extra;
  } cases[] = {
      {"a symbolic link",
       [&] { fs::create_symlink("/etc/passwd", m_dir / "pkg/link"); },
       "/dl",
       {}},
      {"a quote in a name", [&] { Write("pkg/a\"b.txt", "x"); }, "/dl", {}},
      {"a --url for no file", [] {}, "/dl", {"--url", "missing.txt=/dl/m"}},
      {"a server path without its slash", [] {}, "dl", {}},
      {"a version file that is not in the folder", [] {}, "/dl", {"--version-file", "v.xml"}},
      {"no version", [] {}, "/dl", {"--version", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing pkg keeps one case's symbolic link or odd name from carrying over into the next
    // case.
    fs::remove_all(m_dir / "pkg");
    Write("pkg/ok.txt", "ok");
    c.prepare();
    std::vector<std::string> args{"make-job",  Path("pkg"), c.serverPath,     Path("job.xml"),
                                  "--version", "1.0",       "--version-file", "ok.txt"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_FALSE(r.err.empty());
    // No case ever produces a job, so this shows that a refused make-job leaves no partly written
    // output.
    EXPECT_FALSE(fs::exists(m_dir / "job.xml"));
  }
}

// make-job puts program files in a job, and nothing of the client's, the
// updater's or the user's own, however the folder it lists holds them.
TEST_F(JobCommands, MakeJobListsProgramFilesOnly) {
  // The refused names are at the folder's top level or under learners/ or dl/. help/zorva.lock is
  // accepted, which shows the lock name is only reserved at the top.
  struct Case {
    const char* file;
    bool made;
  } cases[] = {
      {"zorva.lock", false},
      {"zorva.lock/x", false},
      {"zupdate.lock", false},
      {"zorva.socket", false},
      {"learners/ann/progress.txt", false},
      {"zorva_user.xml", false},
      {"zorva.log", false},
      {"dl/download.xml", false},
      {"temp.tmp", false},
      {"zorva_user.xml.Ab12Cd", false},
      {"help/help.htm", true},
      {"games/bin/shuzi.exe", true},
      {"help/zorva.lock", true},
      {"shuzi.dat", true},  // whose password file it is, only the updater can tell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(m_dir / "pkg");
    // A case that succeeds leaves job.xml behind, and the next case's exists check would otherwise
    // see that file.
    fs::remove(m_dir / "job.xml");
    Write("pkg/zorva.xml", "<zorva>2.1</zorva>");
    Write(std::string("pkg/") + c.file, "x");
    const Result r = Run({"make-job", Path("pkg"), "/dl", Path("job.xml"), "--version", "2.1"});
    EXPECT_EQ(r.exitCode, c.made ? 0 : 1) << r.err;
    EXPECT_EQ(fs::exists(m_dir / "job.xml"), c.made);
    if (!c.made) {
      // The refusal names the offending file between curly quotes, with its path relative to the
      // folder.
      EXPECT_NE(r.err.find(std::string("“") + c.file + "”"), std::string::npos) << r.err;
    }
  }
}

TEST_F(JobCommands, MakeJobTakesPlainVersionsOnly) {
  Write("pkg/zorva.xml", "<zorva>2.1</zorva>");
  struct Case {
    std::string version;
    bool made;
  } cases[] = {
      {"2", true},     {"2.1", true},
      {"10.25", true}, {"nan", false},
      {"inf", false},  {"1e40", false},
      {"0x10", false}, {"2.0abc", false},
      {"", false},     {std::string(300, '1'), false},
  };
  for (const Case& c : cases) {
    // Only the first 20 characters are traced, so the 300-digit case does not flood the output.
    SCOPED_TRACE(c.version.substr(0, 20));
    fs::remove(m_dir / "job.xml");
    const Result r = Run({"make-job", Path("pkg"), "/dl", Path("job.xml"), "--version", c.version});
    EXPECT_EQ(r.exitCode, c.made ? 0 : 1) << r.err;
    EXPECT_EQ(fs::exists(m_dir / "job.xml"), c.made);
    if (c.made) {
      EXPECT_NE(ReadFileBytes(Path("job.xml")).find("<version>" + c.version + "</version>"),
                std::string::npos);
    } else if (!c.version.empty()) {
      // The empty version is checked by its exit code alone, because its message is not the
      // not-a-plain-number one.
      EXPECT_NE(r.err.find("not a plain number"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace zorva
