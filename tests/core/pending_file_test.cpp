/*
 * Checks PendingFile, which collects a new file and puts it at its target on Commit, along with
 * the whole-file helpers built around it. A run that fails, or is never committed, must leave the
 * target exactly as before with no stray entry in its folder. A committed run replaces the target
 * whole, including a link standing there. WriteInChild forks so that a file size limit and a
 * switch to an unprivileged user stay in the child. ReadFileWhole is checked against a byte limit,
 * with the failure kind and reported size for each case.
 */
#include "core/pending_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../support/file_bytes.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteBytes;

enum class Target { None, Existing, Folder, UnwritableFolder };
enum class Step { WriteFails, Commit };

// The target's state: what stands there, its bytes and its permissions.
struct State {
  std::string kind;  // "none", "file" or "folder"
  std::string bytes;
  unsigned mode = 0;
  bool operator==(const State&) const = default;
};

// Only the first 20 bytes are shown, so a 100000-byte state does not flood the failure message;
// the mode prints in octal.
void PrintTo(const State& s, std::ostream* os) {
  *os << s.kind << " \"" << s.bytes.substr(0, 20) << "\" " << std::oct << s.mode;
}

State StateOf(const fs::path& path) {
  struct stat info {};
  // lstat looks at the entry itself and does not follow a link; a missing entry is "none".
  if (::lstat(path.c_str(), &info) != 0) return {"none", "", 0};
  if (S_ISDIR(info.st_mode)) return {"folder", "", 0};
  // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
  return {"file", ReadFileBytes(path), info.st_mode & 07777};
}

class PendingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.empty());
    // Reachable by the unprivileged user the unwritable cases run as.
    ::chmod(m_dir.c_str(), 0755);
  }
  void TearDown() override {
    // Folders made 0555 are opened up again so TempDir can remove what they hold, since deleting
    // an entry needs write permission on its folder.
    for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
      if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
    }
  }

  std::vector<std::string> Entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir m_temp{"zorva-pending"};
  const fs::path m_dir = m_temp.path();
};

// Runs one write in a child process, so that a file size limit (a write
// that fails part-way, as on a full disk) and an unprivileged user (for whom
// a folder's permissions count) touch nothing else. Returns Commit's result.
bool WriteInChild(const fs::path& target, Step run, bool unprivileged) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only a root process switches; the group goes first because after setuid the process could no
    // longer change it. Exit code 3 marks a failed switch, which the parent rejects.
    if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    // With SIGXFSZ ignored, passing the 4096-byte limit makes the 100000-byte write fail with an
    // error instead of killing the child.
    if (run == Step::WriteFails) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small {
        4096, 4096
      };
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    bool committed = false;
    {
      // The inner block makes the PendingFile's destructor run before _exit, which skips
      // destructors; the && means Commit is never called after a failed Write.
      PendingFile file(target.string(), PendingFile::Mode::Exactly(0660));
      committed = file.Write(std::string(100000, 'n')) && file.Commit();
    }
    ::_exit(committed ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3);
  // Exit 0 means both Write and Commit succeeded; a child killed by a signal counts as not
  // committed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PendingFileTest, TargetIsWholeOldOrWholeNewAndNothingIsLeftBeside) {
  const State old{"file", "old bytes", 0640};
  const State fresh{"file", std::string(100000, 'n'), 0660};
  const State none{"none", "", 0};
  const State aFolder{"folder", "", 0};
  struct Case {
    Target target;
    Step step;
    bool committed;
    State before, after;
  };
  // A committed file is expected at the 0660 passed to Exactly; a folder at the target, or a
  // folder the unprivileged child cannot write, makes Commit fail and leaves the earlier state.
  const Case cases[] = {
      {Target::None, Step::WriteFails, false, none, none},
      {Target::None, Step::Commit, true, none, fresh},
      {Target::Existing, Step::WriteFails, false, old, old},
      {Target::Existing, Step::Commit, true, old, fresh},
      {Target::Folder, Step::WriteFails, false, aFolder, aFolder},
      {Target::Folder, Step::Commit, false, aFolder, aFolder},
      {Target::UnwritableFolder, Step::WriteFails, false, old, old},
      {Target::UnwritableFolder, Step::Commit, false, old, old},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A numbered folder per case keeps each case's leftover entries apart from the others'.
    const fs::path folder = m_dir / std::to_string(n++);
    fs::create_directory(folder);
    const fs::path target = folder / "target.xml";
    // The old file gets 0640 so that a replacement at 0660 shows in the mode.
    if (c.target == Target::Existing || c.target == Target::UnwritableFolder) {
      WriteBytes(target.string(), "old bytes");
      ::chmod(target.c_str(), 0640);
    }
    if (c.target == Target::Folder) fs::create_directory(target);
    ::chmod(folder.c_str(), c.target == Target::UnwritableFolder ? 0555 : 0777);

    EXPECT_EQ(StateOf(target), c.before);
    EXPECT_EQ(WriteInChild(target, c.step, c.target == Target::UnwritableFolder), c.committed);
    EXPECT_EQ(StateOf(target), c.after);
    const std::vector<std::string> left = Entries(folder);
    // Only the target's own name, or nothing, may remain: any other entry is a pending file left
    // behind.
    EXPECT_EQ(left, c.after.kind == "none" ? std::vector<std::string>{}
                                           : std::vector<std::string>{"target.xml"});
  }
}

// Without an exact mode the file is as a plain create would make it, and a
// file it replaces keeps its permissions.
TEST_F(PendingFileTest, AsCreatedModeFollowsTheUmaskOrTheReplacedFile) {
  // With umask 027 a plain create gives 0666 & ~027 = 0640.
  const mode_t mask = ::umask(027);
  const fs::path target = m_dir / "a.xml";
  EXPECT_TRUE(WriteFileWhole(target.string(), "one", PendingFile::Mode::AsCreated()));
  EXPECT_EQ(StateOf(target), (State{"file", "one", 0640}));
  ::chmod(target.c_str(), 0604);
  // The replaced file's 0604 is kept even though the umask would give 0640.
  EXPECT_TRUE(WriteFileWhole(target.string(), "two", PendingFile::Mode::AsCreated()));
  EXPECT_EQ(StateOf(target), (State{"file", "two", 0604}));
  ::umask(mask);
}

// A link at the target is replaced, never written through; a pending file
// given up leaves nothing.
TEST_F(PendingFileTest, LinkAtTargetIsReplacedAndDiscardLeavesNothing) {
  const fs::path elsewhere = m_dir / "elsewhere";
  WriteBytes(elsewhere.string(), "keep");
  fs::create_symlink(elsewhere, m_dir / "t");
  EXPECT_TRUE(WriteFileWhole((m_dir / "t").string(), "mine", PendingFile::Mode::Exactly(0600)));
  EXPECT_EQ(ReadFileBytes(elsewhere), "keep");
  EXPECT_EQ(StateOf(m_dir / "t"), (State{"file", "mine", 0600}));
  {
    // Destroyed at the end of the block without Commit, so "u" must not appear.
    PendingFile file((m_dir / "u").string(), PendingFile::Mode::AsCreated());
    EXPECT_TRUE(file.Write("partial"));
  }
  EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"elsewhere", "t"}));
}

TEST_F(PendingFileTest, CopyAddsTheGivenBits) {
  const fs::path source = m_dir / "source";
  WriteBytes(source.string(), "#!/bin/sh\n");
  ::chmod(source.c_str(), 0600);
  // S_IXUSR is added to the source's 0600, giving 0700.
  EXPECT_TRUE(CopyFileWhole(source.string(), (m_dir / "copy").string(), S_IXUSR));
  EXPECT_EQ(StateOf(m_dir / "copy"), (State{"file", "#!/bin/sh\n", 0700}));
  // Failing on a missing source leaves the earlier copy in place and adds no entry.
  EXPECT_FALSE(CopyFileWhole((m_dir / "missing").string(), (m_dir / "copy").string(), 0));
  EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"copy", "source"}));
}

enum class Stand { File, Missing, Folder, LinkToFile, Endless };

struct ReadCase {
  const char* name;
  Stand stand;
  size_t bytes;  // of the file, or of the file the link leads to
  WholeFile::Failure failure;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadFileWholeCases : public PendingFileTest, public ::testing::WithParamInterface<ReadCase> {
 protected:
  // More than one read's worth, so that a whole file takes several reads.
  static constexpr uint64_t kLimit = 100000;
};

TEST_P(ReadFileWholeCases, ReadsNoMoreThanTheLimit) {
  const ReadCase& c = GetParam();
  std::string content(c.bytes, '\0');
  // Position-dependent bytes, so a chunk read twice or out of order changes the content.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  std::string path = (m_dir / "f").string();
  switch (c.stand) {
    case Stand::File:
      WriteBytes(path, content);
      break;
    case Stand::Missing:
      break;
    case Stand::Folder:
      fs::create_directory(path);
      break;
    case Stand::LinkToFile:
      WriteBytes((m_dir / "target").string(), content);
      // A relative link, resolved from the link's own folder to the file beside it.
      fs::create_symlink("target", path);
      break;
    case Stand::Endless:
      // No size to look at beforehand: the limit holds while reading.
      path = "/dev/zero";
      break;
  }
  const WholeFile read = ReadFileWhole(path, kLimit);
  EXPECT_EQ(read.failure, c.failure);
  if (c.failure == WholeFile::Failure::None) {
    EXPECT_EQ(read.bytes, content);
  } else {
    EXPECT_EQ(read.bytes, std::nullopt);
  }
  // A size is reported only for TooLarge: the exact 100001 for a regular file, and just more than
  // the limit for /dev/zero, which has no size to look at.
  if (c.failure != WholeFile::Failure::TooLarge) {
    EXPECT_EQ(read.size, 0u);
  } else if (c.stand == Stand::File) {
    EXPECT_EQ(read.size, c.bytes);
  } else {
    EXPECT_GT(read.size, kLimit);
  }
}

using Failure = WholeFile::Failure;
// 100000 bytes still reads and 100001 does not, so the limit is inclusive; a folder opens but
// cannot be read, while a missing path fails at opening.
INSTANTIATE_TEST_SUITE_P(
    WholeFiles, ReadFileWholeCases,
    ::testing::Values(ReadCase{"Empty", Stand::File, 0, Failure::None},
                      ReadCase{"UnderTheLimit", Stand::File, 99999, Failure::None},
                      ReadCase{"AtTheLimit", Stand::File, 100000, Failure::None},
                      ReadCase{"OverTheLimit", Stand::File, 100001, Failure::TooLarge},
                      ReadCase{"Missing", Stand::Missing, 0, Failure::NotOpened},
                      ReadCase{"Folder", Stand::Folder, 0, Failure::NotRead},
                      ReadCase{"LinkIsFollowed", Stand::LinkToFile, 10, Failure::None},
                      ReadCase{"EndlessStream", Stand::Endless, 0, Failure::TooLarge}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorva
