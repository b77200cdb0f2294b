// Applying a job against a loopback server: files land only when every one
// arrived whole and matches the job; any refusal, failure or cancel leaves
// the working directory as it was, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "core/cp936.h"
#include "core/sha256.h"
#include "net/transfer.h"
#include "support/file_bytes.h"
#include "support/scripted_server.h"
#include "updater/job_keys.h"
#include "updater/package_install.h"
#include "updater/shown_text.h"
#include "updater/update_job.h"
#include "updater/update_run.h"
#include "workfolder/folder_locks.h"
#include "workfolder/journal.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::ScriptedReply;
using test::ScriptedServer;

const PrivateKey kKey = [] {
  PrivateKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(200 - i);
  return key;
}();

// Every entry under dir: its kind, permissions and bytes (or link target);
// not the update lock's file, which the first run makes and which only
// carries the lock.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it) {
    const std::string name = it->path().lexically_relative(dir).string();
    if (name == kUpdateLockFile) continue;
    const fs::file_status st = fs::symlink_status(it->path());
    const std::string mode = std::to_string(static_cast<int>(st.permissions()));
    if (fs::is_symlink(st)) {
      entries[name] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      entries[name] = "dir " + mode;
    } else {
      entries[name] = "file " + mode + " " + test::ReadFileBytes(it->path());
    }
  }
  return entries;
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class RecordingView : public UpdaterView, public ProgressBar {
 public:
  void ShowStep(const std::string& text) override {
    steps.push_back(text);
    if (onStep) onStep(text);
  }
  ProgressBar* Progress() override { return this; }
  void SetRange32(int, int) override {}
  void SetPos(int pos) override {
    m_pos = pos;
    if (onProgress) onProgress(pos);
  }
  int GetPos() const override { return m_pos; }
  void Show(bool) override {}

  std::vector<std::string> steps;
  std::function<void(const std::string&)> onStep;
  std::function<void(int)> onProgress;

 private:
  int m_pos = 0;
};

class ApplyJob : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = ::testing::TempDir() + "/zorva-update-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    m_root = dir;
    m_work = m_root / "work";
    fs::create_directories(m_work / "dl");
    Write(m_work / "zorva.xml", "<zorva>2.0</zorva>");
    Write(m_work / "help/help.htm", "old help");
    m_server.On("/testinternet.txt", ScriptedReply::Ok("your internet is ok!"));
    setenv("ZORVA_SERVER_CANDIDATES", m_server.Base().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZORVA_SERVER_CANDIDATES");
    fs::remove_all(m_root);
  }

  // A file of the job that the server sends as sent (by default what the
  // job says).
  void AddFile(const std::string& local, const std::string& bytes, bool executable = false,
               std::optional<ScriptedReply> sent = std::nullopt) {
    const std::string url = "/dl/new/" + std::to_string(m_job.files.size() + 1);
    m_job.files.push_back({Text(local), Text(url), bytes.size(), Sha256Hex(bytes), executable});
    m_server.On("/" + url, sent ? *sent : ScriptedReply::Ok(bytes));
  }

  // Signs the job (by default it installs 2.1, with its first file as the
  // version file) and runs it. What it should leave unchanged is the working
  // directory as it was, but for the job, which any run uses up.
  UpdateResult Run() { return RunEdited({}, {}); }
  // The same with from replaced by to in the composed body before it is
  // signed: for values the writer refuses to write.
  UpdateResult RunEdited(const std::string& from, const std::string& to) {
    if (m_job.version.IsEmpty()) m_job.version = "2.1";
    if (m_job.versionFile.IsEmpty()) m_job.versionFile = m_job.files.front().local;
    std::string body = ComposeJobBody(m_job).value();
    if (!from.empty()) {
      const size_t at = body.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) body.replace(at, from.size(), to);
    }
    Write(m_work / kJobFile, SignJobBody(body, kKey));
    return RunWritten();
  }
  UpdateResult RunWritten() {
    m_before = Snapshot(m_work);
    m_before.erase(kJobFile);
    UpdateOptions options;
    options.workDir = Text(m_work.string());
    options.key = PublicKeyOf(kKey);
    options.clientPid = m_clientPid;
    return ApplyUpdateJob(options, m_view, m_cancel);
  }

  void ExpectUnchanged() { EXPECT_EQ(Snapshot(m_work), m_before); }

  fs::path m_root;
  fs::path m_work;
  ScriptedServer m_server;
  UpdateJob m_job;
  RecordingView m_view;
  std::atomic<bool> m_cancel{false};
  pid_t m_clientPid = 0;
  std::map<std::string, std::string> m_before;
};

TEST_F(ApplyJob, PutsEveryFileInPlaceAndLeavesNoStagingBehind) {
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("help/whatsnew.htm", "new in 2.1");
  AddFile("games/bin/shuzi.exe", "#!/bin/sh\n", /*executable=*/true);
  const UpdateResult result = Run();
  ASSERT_EQ(result.outcome, UpdateOutcome::Applied) << result.message;
  EXPECT_EQ(test::ReadFileBytes(m_work / "zorva.xml"), "<zorva>2.1</zorva>");
  EXPECT_EQ(test::ReadFileBytes(m_work / "help/whatsnew.htm"), "new in 2.1");
  EXPECT_EQ(test::ReadFileBytes(m_work / "help/help.htm"), "old help");
  EXPECT_EQ(::access((m_work / "games/bin/shuzi.exe").c_str(), X_OK), 0);
  EXPECT_NE(::access((m_work / "help/whatsnew.htm").c_str(), X_OK), 0);
  // The job is used up and the staging folder gone.
  EXPECT_TRUE(fs::is_empty(m_work / "dl"));
}

TEST_F(ApplyJob, RefusesAFileWhoseSizeOrHashDiffersAndChangesNothing) {
  struct Case {
    const char* name;
    std::string sent;
    UpdateOutcome outcome;
    const char* messagePart;
  } cases[] = {
      // Cut off as soon as it passes the size: a server cannot fill the disk.
      {"longer than the job says", "<zorva>2.1</zorva>" + std::string(100000, ' '),
       UpdateOutcome::Failed, "更长"},
      {"shorter than the job says", "<zorva>2.1", UpdateOutcome::Refused, "大小不符"},
      {"same size, other bytes", "<zorva>6.6</zorva>", UpdateOutcome::Refused, "SHA-256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_job = {};
    AddFile("help/whatsnew.htm", "new in 2.1");
    AddFile("zorva.xml", "<zorva>2.1</zorva>", false, ScriptedReply::Ok(c.sent));
    m_job.versionFile = "zorva.xml";
    const UpdateResult result = Run();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << result.message;
    ExpectUnchanged();
  }
}

TEST_F(ApplyJob, AServerThatResetsInTheMiddleOfAFileChangesNothing) {
  const std::string big(300000, 'z');
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  ScriptedReply reset = ScriptedReply::Ok(big);
  reset.body.resize(big.size() / 2);
  reset.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size());
  reset.end = test::ReplyEnd::Reset;
  reset.pauseBeforeEnd = std::chrono::milliseconds(50);
  AddFile("help/big.bin", big, false, reset);
  const UpdateResult result = Run();
  EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
  ExpectUnchanged();
}

TEST_F(ApplyJob, RefusesALinkThatLeadsOutsideBeforeAnyTraffic) {
  fs::create_directories(m_root / "outside");
  fs::create_symlink(m_root / "outside", m_work / "escape");
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("escape/evil.sh", "echo owned");
  const UpdateResult result = Run();
  EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
  EXPECT_NE(result.message.find("escape/evil.sh"), std::string::npos) << result.message;
  ExpectUnchanged();
  EXPECT_TRUE(fs::is_empty(m_root / "outside"));
  EXPECT_EQ(m_server.Requests().size(), 0u);
}

// A job signed with another key is refused before any traffic. Refused or
// not, a job is used once: it is gone, and a second start finds no job,
// says so and changes nothing.
TEST_F(ApplyJob, AJobSignedWithAnotherKeyIsRefusedAndUsedUp) {
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  m_job.version = "2.1";
  m_job.versionFile = "zorva.xml";
  PrivateKey other = kKey;
  other[0] ^= 1;
  Write(m_work / kJobFile, SignJobBody(ComposeJobBody(m_job).value(), other));
  const UpdateResult refused = RunWritten();
  EXPECT_EQ(refused.outcome, UpdateOutcome::Refused);
  EXPECT_NE(refused.message.find("签名无效"), std::string::npos) << refused.message;
  EXPECT_FALSE(fs::exists(m_work / kJobFile));
  ExpectUnchanged();

  const UpdateResult again = RunWritten();
  EXPECT_EQ(again.outcome, UpdateOutcome::Refused);
  EXPECT_NE(again.message.find("找不到更新任务"), std::string::npos) << again.message;
  ExpectUnchanged();
  EXPECT_EQ(m_server.Requests().size(), 0u);
}

TEST_F(ApplyJob, ABuildWithoutAKeyRefusesEveryJob) {
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  m_job.version = "2.1";
  m_job.versionFile = "zorva.xml";
  Write(m_work / kJobFile, SignJobBody(ComposeJobBody(m_job).value(), kKey));
  m_before = Snapshot(m_work);
  m_before.erase(kJobFile);
  UpdateOptions options{Text(m_work.string()), std::nullopt, 0};
  const UpdateResult result = ApplyUpdateJob(options, m_view, m_cancel);
  EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
  EXPECT_NE(result.message.find("ZORVA_UPDATE_PUBLIC_KEY"), std::string::npos) << result.message;
  ExpectUnchanged();
}

// A job binds the version it installs: one signed for an older version
// cannot take the working directory back. (The same version again is a
// repair: see below.)
TEST_F(ApplyJob, AJobForAnOlderVersionIsRefused) {
  struct Case {
    const char* name;
    const char* installed;  // nullptr: no version file
    const char* versionFile;
    const char* jobVersion;
    bool applied;
  } cases[] = {
      {"an old program job over a newer one", "<zorva>2.1</zorva>", "zorva.xml", "2.0", false},
      {"versions compare as numbers", "<zorva>2.9</zorva>", "zorva.xml", "2.10", false},
      {"an old item", "<version>1.5</version>", "game.xml", "1.0", false},
      {"a newer item", "<version>1.0</version>", "game.xml", "1.5", true},
      {"an item not yet there", nullptr, "game.xml", "0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_work / c.versionFile);
    if (c.installed) Write(m_work / c.versionFile, c.installed);
    m_job = {};
    AddFile(c.versionFile, "<version>new</version>");
    m_job.version = c.jobVersion;
    m_job.versionFile = c.versionFile;
    const size_t requestsBefore = m_server.Requests().size();
    const UpdateResult result = Run();
    if (c.applied) {
      EXPECT_EQ(result.outcome, UpdateOutcome::Applied) << result.message;
    } else {
      EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
      EXPECT_NE(result.message.find("比已安装的版本"), std::string::npos) << result.message;
      EXPECT_NE(result.message.find("旧，没有修改任何文件。"), std::string::npos) << result.message;
      EXPECT_EQ(m_server.Requests().size(), requestsBefore);
      ExpectUnchanged();
    }
  }
}

// The sample item as the client installs it: the program and its version
// file, with the catalogue that names it.
class ItemJob : public ApplyJob {
 protected:
  void SetUp() override {
    ApplyJob::SetUp();
    AddFile("shuzi.exe", kProgram, /*executable=*/true);
    AddFile("shuzi.xml", kVersionFile);
    AddFile("shuzi.dat", "levels");
    m_job.version = "1.0";
    m_job.versionFile = "shuzi.xml";
    m_server.On("//lesson//lesson_list.xml",
                ScriptedReply::Ok(FromUtf8("<lesson_list order=\"1\" title=\"益智游戏\">\r\n"
                                           "<lesson order=\"1\" title=\"数字连连看\" dir=\"shuzi\" "
                                           "type=\"game\" file_name=\"shuzi.exe\"/>\r\n"
                                           "</lesson_list>\r\n")
                                      .str()));
  }
  // The requests for the job's files so far.
  int FileRequests() const {
    int n = 0;
    for (const auto& r : m_server.Requests()) n += r.target.starts_with("//dl/new/") ? 1 : 0;
    return n;
  }
  static constexpr char kProgram[] = "#!/bin/sh\necho shuzi\n";
  static constexpr char kVersionFile[] =
      "<item name=\"shuzi\">\r\n<version>1.0</version>\r\n</item>";
};

TEST_F(ItemJob, AnInstallSaysWhichItemAndWhatToDoNext) {
  const UpdateResult result = Run();
  ASSERT_EQ(result.outcome, UpdateOutcome::Applied) << result.message;
  EXPECT_EQ(result.changed, 3);
  EXPECT_EQ(result.message, "数字连连看 已安装，请再按“播放”运行。");
  // Without the catalogue, the program's file names it.
  m_server.On("//lesson//lesson_list.xml", ScriptedReply::Status(404, "Not Found"));
  fs::remove(m_work / "shuzi.xml");
  const UpdateResult again = Run();
  ASSERT_EQ(again.outcome, UpdateOutcome::Applied) << again.message;
  EXPECT_EQ(again.message, "shuzi.exe 已安装，请再按“播放”运行。");
}

// A job of the installed version puts back what is missing or differs, and
// fetches and replaces nothing that already matches.
TEST_F(ItemJob, TheSameVersionRepairsOnlyWhatIsMissingOrDiffers) {
  ASSERT_EQ(Run().outcome, UpdateOutcome::Applied);
  ASSERT_EQ(FileRequests(), 3);
  const auto versionFileInode = fs::status(m_work / "shuzi.xml").permissions();
  struct stat before;
  ASSERT_EQ(::stat((m_work / "shuzi.xml").c_str(), &before), 0);

  // The program deleted by the user, the data file changed.
  fs::remove(m_work / "shuzi.exe");
  Write(m_work / "shuzi.dat", "levels, edited");
  const UpdateResult repaired = Run();
  ASSERT_EQ(repaired.outcome, UpdateOutcome::Applied) << repaired.message;
  EXPECT_EQ(repaired.changed, 2);
  EXPECT_EQ(FileRequests(), 5) << "only the two files were fetched";
  EXPECT_EQ(repaired.message,
            "数字连连看 已修复（版本 1.0，shuzi.xml）：放回了缺少的文件 shuzi.exe；"
            "换回了与更新任务不符的文件 shuzi.dat。请再按“播放”运行。");
  EXPECT_EQ(test::ReadFileBytes(m_work / "shuzi.exe"), kProgram);
  EXPECT_EQ(::access((m_work / "shuzi.exe").c_str(), X_OK), 0);
  EXPECT_EQ(test::ReadFileBytes(m_work / "shuzi.dat"), "levels");
  struct stat after;
  ASSERT_EQ(::stat((m_work / "shuzi.xml").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the matching version file was replaced";
  EXPECT_EQ(fs::status(m_work / "shuzi.xml").permissions(), versionFileInode);

  // A program that lost its executable flag differs too.
  fs::permissions(m_work / "shuzi.exe",
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  const UpdateResult flag = Run();
  ASSERT_EQ(flag.outcome, UpdateOutcome::Applied) << flag.message;
  EXPECT_EQ(flag.changed, 1);
  EXPECT_EQ(::access((m_work / "shuzi.exe").c_str(), X_OK), 0);

  // All whole: nothing fetched, nothing touched.
  const int requests = FileRequests();
  const UpdateResult whole = Run();
  EXPECT_EQ(whole.outcome, UpdateOutcome::Applied) << whole.message;
  EXPECT_EQ(whole.changed, 0);
  EXPECT_EQ(FileRequests(), requests);
  EXPECT_NE(whole.message.find("完好，没有修改任何文件。"), std::string::npos) << whole.message;
  ExpectUnchanged();
  EXPECT_TRUE(fs::is_empty(m_work / "dl"));
}

// The rule for version files: a job writes no other job's version file.
// The replay of an old item job whose own version file is absent may not
// take the program back by replacing zorva.xml, nor another item back by
// replacing its version file.
TEST_F(ApplyJob, AJobMayNotWriteAnotherJobsVersionFile) {
  Write(m_work / "zorva.xml", "<zorva>2.1</zorva>");
  Write(m_work / "other.xml", "<item name=\"other\">\r\n<version>3.0</version>\r\n</item>");
  Write(m_work / "notes.xml", "<notes>mine</notes>");
  struct Case {
    const char* name;
    const char* writes;
    const char* messagePart;  // nullptr: applied
  } cases[] = {
      {"the program's version file", "zorva.xml", "zorva.xml 只能由程序自己的更新任务改写"},
      {"another item's version file", "other.xml", "另一个项目的版本文件 other.xml（版本 3.0）"},
      {"an .xml file that holds no version", "notes.xml", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_job = {};
    AddFile("shuzi.exe", "#!/bin/sh\n", true);
    AddFile("shuzi.xml", "<version>1.0</version>");
    AddFile(c.writes, "<zorva>1.0</zorva>");
    m_job.version = "1.0";
    m_job.versionFile = "shuzi.xml";
    fs::remove(m_work / "shuzi.xml");
    fs::remove(m_work / "shuzi.exe");
    const size_t requestsBefore = m_server.Requests().size();
    const UpdateResult result = Run();
    if (!c.messagePart) {
      EXPECT_EQ(result.outcome, UpdateOutcome::Applied) << result.message;
      continue;
    }
    EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
    EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << result.message;
    EXPECT_EQ(m_server.Requests().size(), requestsBefore);
    ExpectUnchanged();
  }
  EXPECT_EQ(test::ReadFileBytes(m_work / "zorva.xml"), "<zorva>2.1</zorva>");

  // The program's own job may write it.
  m_job = {};
  AddFile("zorva.xml", "<zorva>2.2</zorva>");
  m_job.version = "2.2";
  m_job.versionFile = "zorva.xml";
  EXPECT_EQ(Run().outcome, UpdateOutcome::Applied);
}

// A job brings program files only: the locks, the socket, the user's own
// files and what they are written through stay out of its reach, wherever
// its signature comes from.
TEST_F(ApplyJob, AJobWritesOnlyProgramFiles) {
  Write(m_work / "zorva_user.xml",
        "<user name=\"ann\" order=\"1\" />\n<default_user_name>ann</default_user_name>\n"
        "<auto_login>true</auto_login>\n");
  Write(m_work / "ann.dat", "ann's saved password");
  Write(m_work / "learners/ann/progress.txt", "ann's progress");
  Write(m_work / "zorva.lock", "");
  struct Case {
    const char* local;
    bool applied;
  } cases[] = {
      {"zorva.lock", false},
      {"zorva.lock/x", false},
      {"zupdate.lock", false},
      {"zorva.socket", false},
      {"learners/ann/progress.txt", false},
      {"learners/\xe5\xbc\xa0\xe4\xb8\x89/movies.json", false},
      {"learners", false},
      {"zorva_user.xml", false},
      {"ann.dat", false},  // a listed user's saved password
      {"ann.dat.Ab12Cd", false},
      {"zorva.log", false},
      {"zorva.log.1", false},
      {"dl/download.xml", false},
      {"dl/update-0123456789ab/new/1", false},
      {"temp.tmp", false},
      {"zorva_user.xml.Xy98Zw", false},
      {".zorva-write-Q1w2E3", false},
      {"help/help.htm", true},
      {"games/bin/shuzi.exe", true},
      {"help/zorva.lock", true},  // only the working directory's own is the lock
      {"games/learners/x.txt", true},
      {"bob.dat", true},  // nobody of that name signed in here
      {"learners.htm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    m_job = {};
    AddFile("zorva.xml", "<zorva>2.1</zorva>");
    AddFile("placeholder", "from the job");
    m_job.versionFile = "zorva.xml";
    m_job.version = "2.1";
    const size_t requestsBefore = m_server.Requests().size();
    const UpdateResult result =
        RunEdited(">placeholder</local>", ">" + std::string(c.local) + "</local>");
    if (c.applied) {
      EXPECT_EQ(result.outcome, UpdateOutcome::Applied) << result.message;
      EXPECT_EQ(test::ReadFileBytes(m_work / c.local), "from the job");
      continue;
    }
    EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
    EXPECT_TRUE(result.message.starts_with("更新任务要改写")) << result.message;
    EXPECT_NE(result.message.find(Shown(c.local)), std::string::npos) << result.message;
    EXPECT_TRUE(result.message.ends_with("没有修改任何文件。")) << result.message;
    EXPECT_EQ(m_server.Requests().size(), requestsBefore);
    ExpectUnchanged();
  }
}

// A version is a plain number: anything a float reader takes besides would
// order jobs as nobody meant ("nan" is neither newer nor older, "inf" is
// newer than every later job).
TEST_F(ApplyJob, AJobsVersionIsAPlainNumber) {
  struct Case {
    std::string version;
    bool applied;
  } cases[] = {
      {"2", true},  // 2.0 again: a repair
      {"2.1", true},     {"10.25", true}, {"nan", false},
      {"inf", false},    {"1e40", false}, {"0x10", false},
      {"2.0abc", false}, {"", false},     {std::string(300, '9'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.substr(0, 20));
    Write(m_work / "zorva.xml", "<zorva>2.0</zorva>");
    m_job = {};
    AddFile("zorva.xml", "<zorva>2.0</zorva>");
    AddFile("help/new.htm", "new");
    m_job.version = "9.9";
    const UpdateResult result =
        RunEdited("<version>9.9</version>", "<version>" + c.version + "</version>");
    if (c.applied) {
      EXPECT_EQ(result.outcome, UpdateOutcome::Applied) << result.message;
      continue;
    }
    EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
    EXPECT_NE(result.message.find("版本 version"), std::string::npos) << result.message;
    ExpectUnchanged();
  }
}

// A folder where a job's file goes is left as it is (what it holds is not
// the job's), and the user is told which one to remove or rename.
TEST_F(ApplyJob, AFolderWhereAFileGoesIsNamedForTheUser) {
  Write(m_work / "tool.bin/mine.txt", "mine");
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("tool.bin", "the program");
  m_job.versionFile = "zorva.xml";
  const UpdateResult result = Run();
  EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
  EXPECT_EQ(result.message,
            "更新任务中的目标路径是一个文件夹：tool.bin。没有修改任何文件。请先把文件夹 " +
                fs::canonical(m_work).string() + "/tool.bin 删除或改名，再重新更新。");
  ExpectUnchanged();
}

// A job file larger than any job is refused without being read, and goes
// with the run's staging folder.
TEST_F(ApplyJob, AJobFileOverTheLimitIsRefusedUnread) {
  {
    const int fd = ::open((m_work / kJobFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 200 << 20), 0);  // 200 MB, sparse
    ::close(fd);
  }
  m_before = Snapshot(m_work);
  m_before.erase(kJobFile);
  UpdateOptions options{Text(m_work.string()), PublicKeyOf(kKey), 0};
  const UpdateResult result = ApplyUpdateJob(options, m_view, m_cancel);
  EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
  EXPECT_NE(result.message.find("更新任务文件太大：209715200 字节，超过了更新任务的上限 4 MiB"),
            std::string::npos)
      << result.message;
  EXPECT_FALSE(result.restartKnown);
  ExpectUnchanged();
  EXPECT_TRUE(fs::is_empty(m_work / "dl"));

  // Just under the limit is read (and refused for what it is).
  Write(m_work / kJobFile, std::string(kMaxJobBytes, ' '));
  const UpdateResult read = ApplyUpdateJob(options, m_view, m_cancel);
  EXPECT_EQ(read.message.find("太大"), std::string::npos) << read.message;
}

// Another updater holds the working directory: this one waits a moment,
// then refuses, leaving everything (the job too) as it is.
TEST_F(ApplyJob, ASecondUpdaterRefusesWhileTheFolderIsLocked) {
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  m_job.version = "2.1";
  m_job.versionFile = "zorva.xml";
  Write(m_work / kJobFile, SignJobBody(ComposeJobBody(m_job).value(), kKey));
  const Fd work(::open(m_work.c_str(), O_RDONLY | O_DIRECTORY));
  bool busy = false;
  std::string error;
  Fd held = TakeUpdateLock(work.Get(), &busy, &error);
  ASSERT_TRUE(held.Ok()) << error;
  EXPECT_TRUE(UpdateLockHeld(m_work.string()));
  // A lock is the process's open file's, not the process's: a second take
  // in this process is refused too.
  EXPECT_FALSE(TakeUpdateLock(work.Get(), &busy, &error).Ok());
  EXPECT_TRUE(busy);

  const std::map<std::string, std::string> before = Snapshot(m_work);
  UpdateOptions options{Text(m_work.string()), PublicKeyOf(kKey), 0};
  options.lockWaitMs = 200;
  const UpdateResult result = ApplyUpdateJob(options, m_view, m_cancel);
  EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
  EXPECT_EQ(result.message.find("另一个更新正在进行"), 0u) << result.message;
  EXPECT_EQ(Snapshot(m_work), before) << "the job must stay where it is";
  EXPECT_EQ(m_server.Requests().size(), 0u);
  const UpdateResult copy =
      InstallPackageProgram(Text(m_work.string()), m_root.string(), m_view, 200);
  EXPECT_EQ(copy.outcome, UpdateOutcome::Refused);
  EXPECT_EQ(copy.message.find("另一个更新正在进行"), 0u) << copy.message;
  std::string problem;
  bool recoveryBusy = false;
  EXPECT_EQ(RecoverInterruptedRuns(m_work.string(), &problem, &recoveryBusy), 0);
  EXPECT_TRUE(recoveryBusy);

  // Let go, the next run takes the job.
  held = Fd();
  EXPECT_FALSE(UpdateLockHeld(m_work.string()));
  EXPECT_EQ(ApplyUpdateJob(options, m_view, m_cancel).outcome, UpdateOutcome::Applied);
}

// A destination part longer than the file system allows is refused before
// any change, and what an older updater left of such a job (a journal that
// names a file that could never be made) no longer wedges every later run.
TEST_F(ApplyJob, ANameTooLongForTheFileSystemNeitherPassesNorWedges) {
  const long nameMax = ::pathconf(m_work.c_str(), _PC_NAME_MAX);
  ASSERT_GT(nameMax, 0);
  const std::string tooLong(static_cast<size_t>(nameMax) + 1, 'n');
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("help/" + tooLong, "x");
  const UpdateResult refused = Run();
  EXPECT_EQ(refused.outcome, UpdateOutcome::Refused);
  EXPECT_NE(refused.message.find("超过了文件系统允许的 " + std::to_string(nameMax) + " 字节。"),
            std::string::npos)
      << refused.message;
  EXPECT_TRUE(refused.message.ends_with("。没有修改任何文件。")) << refused.message;
  ExpectUnchanged();

  // What the updater before this one left after such a job: a staging
  // folder whose journal lists the never-made file (and a folder it had
  // begun), its staged file still there.
  const fs::path left = m_work / "dl/update-0123456789ab";
  fs::create_directories(left / "new");
  fs::create_directories(left / "old");
  Write(left / "new/2", "x");
  fs::create_directories(m_work / "news");
  Write(left / "journal",
        "zupdate journal 1\nd news\nf 2 0 help/" + tooLong + "\nf 3 0 news/" + tooLong + "\nend\n");
  m_job = {};
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  const UpdateResult next = Run();
  EXPECT_EQ(next.outcome, UpdateOutcome::Applied) << next.message;
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(m_work / "news"));
  EXPECT_EQ(test::ReadFileBytes(m_work / "zorva.xml"), "<zorva>2.1</zorva>");
}

// Rolling back skips what never happened, and says a file is left changed
// only when one is.
TEST_F(ApplyJob, RollBackCountsOnlyWhatIsLeftChanged) {
  const fs::path staging = m_root / "staging";
  fs::create_directories(staging / "new");
  fs::create_directories(staging / "old");
  Write(staging / "new/1", "never placed");
  Write(m_work / "mine.txt", "someone else's");
  Write(m_work / "placed.txt", "new");
  Journal journal;
  journal.entries = {{1, false, "mine.txt"},
                     {2, false, "placed.txt"},
                     {3, false, "gone.txt"},
                     {4, false, std::string(300, 'l')},
                     {5, true, "help/help.htm"}};
  const Fd work(::open(m_work.c_str(), O_RDONLY | O_DIRECTORY));
  const Fd stagingFd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY));
  std::vector<std::string> leftChanged;
  EXPECT_TRUE(RollBack(work.Get(), stagingFd.Get(), journal, &leftChanged));
  EXPECT_TRUE(leftChanged.empty());
  EXPECT_EQ(test::ReadFileBytes(m_work / "mine.txt"), "someone else's")
      << "a file the run never put in place was removed";
  EXPECT_FALSE(fs::exists(m_work / "placed.txt"));
  EXPECT_EQ(test::ReadFileBytes(m_work / "help/help.htm"), "old help");
}

// No message holds a byte that would act on a terminal, a log or a window
// instead of being read; the refusals end their sentence first.
TEST_F(ApplyJob, MessagesEscapeControlAndDirectionCharacters) {
  // A destination with a direction override is a legal name; a failed
  // download names its server path.
  m_job = {};
  AddFile("zorva.xml", "<zorva>2.1</zorva>", false, ScriptedReply::Status(404, "Not Found"));
  m_job.files[0].url = Text(
      "/dl/\xe2\x80\xae"
      "exe.txt");
  m_server.On(
      "//dl/\xe2\x80\xae"
      "exe.txt",
      ScriptedReply::Status(404, "Not Found"));
  const UpdateResult failed = Run();
  EXPECT_EQ(failed.outcome, UpdateOutcome::Failed);
  EXPECT_NE(failed.message.find("/dl/\\u202eexe.txt"), std::string::npos) << failed.message;
  EXPECT_EQ(failed.message.find("\xe2\x80\xae"), std::string::npos);

  // An unsafe destination, written by hand around an escape sequence.
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<zupdate_job>\r\n<restart>1</restart>\r\n"
      "<version>2.1</version>\r\n<version_file>zorva.xml</version_file>\r\n<count>1</count>\r\n"
      "<file order=\"1\" size=\"1\" sha256=\"" +
      std::string(64, 'a') +
      "\" executable=\"0\"/>\r\n<local order=\"1\">../\x1b[2J\xe2\x80\xaezorva.xml</local>\r\n"
      "<url order=\"1\">/dl/x</url>\r\n</zupdate_job>\r\n";
  Write(m_work / kJobFile, SignJobBody(body, kKey));
  const UpdateResult refused = RunWritten();
  EXPECT_EQ(refused.outcome, UpdateOutcome::Refused);
  EXPECT_NE(refused.message.find("“../\\x1b[2J\\u202ezorva.xml”。没有修改任何文件。"),
            std::string::npos)
      << refused.message;
  // The job could be read far enough to know the client ended for it.
  EXPECT_TRUE(refused.restartKnown);
  EXPECT_TRUE(refused.restart);
  for (char c : refused.message + failed.message) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << static_cast<int>(c);
  }
}

// A symbolic link for dl/ is named as what it is.
TEST_F(ApplyJob, ALinkForTheJobFolderIsSaidToBeOne) {
  fs::create_directories(m_root / "elsewhere");
  fs::remove_all(m_work / "dl");
  fs::create_directory_symlink(m_root / "elsewhere", m_work / "dl");
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  m_job.version = "2.1";
  m_job.versionFile = "zorva.xml";
  Write(m_root / "elsewhere/download.xml", SignJobBody(ComposeJobBody(m_job).value(), kKey));
  m_before = Snapshot(m_work);
  UpdateOptions options{Text(m_work.string()), PublicKeyOf(kKey), 0};
  const UpdateResult result = ApplyUpdateJob(options, m_view, m_cancel);
  EXPECT_EQ(result.outcome, UpdateOutcome::Refused);
  EXPECT_NE(result.message.find("dl 是一个符号链接"), std::string::npos) << result.message;
  EXPECT_EQ(result.message.find("找不到更新任务"), std::string::npos) << result.message;
  EXPECT_TRUE(fs::exists(m_root / "elsewhere/download.xml"));
  EXPECT_FALSE(result.restartKnown);
}

// Each way a transfer fails says which it was.
TEST_F(ApplyJob, ATransferFailureSaysWhatFailed) {
  ScriptedReply reset = ScriptedReply::Ok("<zorva>");
  reset.head = "HTTP/1.1 200 OK\r\nContent-Length: 18";
  reset.end = test::ReplyEnd::Reset;
  reset.pauseBeforeEnd = std::chrono::milliseconds(50);
  ScriptedReply huge = ScriptedReply::Ok("x");
  huge.head = "HTTP/1.1 200 OK\r\nContent-Length: 5000000000";
  huge.end = test::ReplyEnd::Stall;
  struct Case {
    const char* name;
    ScriptedReply sent;
    const char* messagePart;
  } cases[] = {
      {"not found", ScriptedReply::Status(404, "Not Found"), "HTTP 404"},
      {"a redirect", ScriptedReply::Status(302, "Found", "Location: http://127.0.0.1:1/x"),
       "HTTP 302"},
      {"a reset", reset, "网络错误"},
      {"a 5 GB length", huge, "更长"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_job = {};
    AddFile("zorva.xml", "<zorva>2.1</zorva>", false, c.sent);
    const UpdateResult result = Run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << result.message;
    ExpectUnchanged();
  }
}

// A folder swapped for a link while the files download is not followed when
// they are put in place: nothing lands outside, nothing outside is moved.
TEST_F(ApplyJob, AFolderSwappedForALinkDuringTheDownloadIsNotFollowed) {
  fs::create_directories(m_root / "outside");
  Write(m_root / "outside/a.txt", "outside");
  Write(m_work / "sub/a.txt", "inside");
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("sub/a.txt", "new");
  m_view.onStep = [this](const std::string& step) {
    if (step.find("正在下载") == std::string::npos || step.find("2/2") == std::string::npos) return;
    fs::rename(m_work / "sub", m_root / "sub-moved");
    fs::create_directory_symlink(m_root / "outside", m_work / "sub");
  };
  const UpdateResult result = Run();
  EXPECT_NE(result.outcome, UpdateOutcome::Applied);
  EXPECT_EQ(test::ReadFileBytes(m_root / "outside/a.txt"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "outside"), fs::directory_iterator()), 1);
  EXPECT_EQ(test::ReadFileBytes(m_work / "zorva.xml"), "<zorva>2.0</zorva>");
}

TEST_F(ApplyJob, AFailureWhilePlacingPutsTheOldFilesBack) {
  // The last file goes missing from the staging folder: by then the first
  // two are in place (one in a new folder, one replacing) and must go again.
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("news/2.1/whatsnew.htm", "new in 2.1");
  AddFile("help/help.htm", "new help");
  m_view.onStep = [this](const std::string& step) {
    if (step.find("正在安装") == std::string::npos || step.find("3/3") == std::string::npos) return;
    EXPECT_EQ(test::ReadFileBytes(m_work / "help/help.htm"), "new help");
    for (const auto& staging : fs::directory_iterator(m_work / "dl")) {
      for (const auto& staged : fs::directory_iterator(staging.path() / "new")) {
        fs::remove(staged.path());
      }
    }
  };
  const UpdateResult result = Run();
  EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
  EXPECT_NE(result.message.find("已全部恢复"), std::string::npos) << result.message;
  ExpectUnchanged();
}

TEST_F(ApplyJob, CancelDuringTheDownloadsChangesNothing) {
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("help/whatsnew.htm", "new in 2.1");
  m_view.onStep = [this](const std::string& step) {
    if (step.find("2/2") != std::string::npos) m_cancel = true;
  };
  EXPECT_EQ(Run().outcome, UpdateOutcome::Cancelled);
  ExpectUnchanged();
}

TEST_F(ApplyJob, CancelInTheMiddleOfAStalledFileEndsTheTransfer) {
  // The server sends half the file and then nothing, and the stall time-out
  // is an hour: only cancel can end this transfer.
  const std::string big(200000, 'q');
  ScriptedReply stall = ScriptedReply::Ok(big);
  stall.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size());
  stall.body.resize(big.size() / 2);
  stall.end = test::ReplyEnd::Stall;
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("help/big.bin", big, false, stall);
  m_view.onProgress = [this](int pos) {
    if (pos > 0 && m_view.steps.back().find("2/2") != std::string::npos) m_cancel = true;
  };
  SetTransferTimeouts(10000, 3600);
  EXPECT_EQ(Run().outcome, UpdateOutcome::Cancelled);
  ResetTransferTimeouts();
  ExpectUnchanged();
}

TEST_F(ApplyJob, CancelWhilePlacingPutsTheOldFilesBack) {
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  AddFile("news/whatsnew.htm", "new in 2.1");
  m_view.onStep = [this](const std::string& step) {
    if (step.find("正在安装") == std::string::npos || step.find("2/2") == std::string::npos) return;
    // The first file is in place by now (the version file comes last).
    EXPECT_EQ(test::ReadFileBytes(m_work / "news/whatsnew.htm"), "new in 2.1");
    m_cancel = true;
  };
  EXPECT_EQ(Run().outcome, UpdateOutcome::Cancelled);
  ExpectUnchanged();
}

TEST_F(ApplyJob, NoServerChangesNothing) {
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  setenv("ZORVA_SERVER_CANDIDATES", "http://127.0.0.1:1", 1);
  EXPECT_EQ(Run().outcome, UpdateOutcome::Failed);
  ExpectUnchanged();
}

TEST_F(ApplyJob, ARestartingJobWaitsForTheClientToEnd) {
  // The "client" ends when its pipe closes; the run must not touch the
  // working directory before that.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t client = ::fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    ::close(pipeFds[1]);
    char c;
    while (::read(pipeFds[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(pipeFds[0]);
  m_clientPid = client;
  m_job.restart = true;
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  bool waited = false;
  m_view.onStep = [&](const std::string& step) {
    if (step.find("等待") == std::string::npos) return;
    waited = true;
    // Only the job has moved, into the run's staging folder.
    std::map<std::string, std::string> now = Snapshot(m_work);
    std::erase_if(now, [](const auto& entry) { return entry.first.starts_with("dl/"); });
    EXPECT_EQ(now, m_before);
    EXPECT_EQ(m_server.Connections(), 0);
    ::close(pipeFds[1]);  // the client ends now
  };
  const UpdateResult result = Run();
  ::waitpid(client, nullptr, 0);
  EXPECT_TRUE(waited);
  EXPECT_EQ(result.outcome, UpdateOutcome::Applied) << result.message;
  EXPECT_TRUE(result.restart);
  EXPECT_EQ(test::ReadFileBytes(m_work / "zorva.xml"), "<zorva>2.1</zorva>");
}

TEST_F(ApplyJob, AnItemJobDoesNotWaitForTheRunningClient) {
  // The client keeps running after handing over a program item.
  m_clientPid = ::getpid();
  AddFile("shuzi.exe", "#!/bin/sh\n", true);
  const UpdateResult result = Run();
  EXPECT_EQ(result.outcome, UpdateOutcome::Applied) << result.message;
  EXPECT_FALSE(result.restart);
}

// A kill (as by a power loss) at any point of a 2,000-file job, followed by
// the next start, gives the whole old set of files, byte for byte, and no
// staging folder left behind.
TEST_F(ApplyJob, AKillAtAnyStepIsRolledBackAtTheNextStart) {
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name =
        "lessons/" + std::to_string(i % 20) + "/page" + std::to_string(i) + ".swf";
    if (i % 2 == 0) Write(m_work / name, "old " + std::to_string(i));
    AddFile(name, "new " + std::to_string(i));
  }
  AddFile("zorva.xml", "<zorva>2.1</zorva>");
  m_job.version = "2.1";
  m_job.versionFile = "zorva.xml";
  const std::string job = SignJobBody(ComposeJobBody(m_job).value(), kKey);
  const std::string total = "/" + std::to_string(kFiles + 1) + "）";
  struct Case {
    const char* phase;
    int step;  // 0: the phase has no steps
  } cases[] = {{"正在下载", 5},      {"正在安装", 1},          {"正在安装", 2}, {"正在安装", 1000},
               {"正在安装", kFiles}, {"正在安装", kFiles + 1}, {"正在完成", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phase) + " " + std::to_string(c.step));
    Write(m_work / kJobFile, job);
    m_before = Snapshot(m_work);
    m_before.erase(kJobFile);
    const std::string at = c.step ? "（" + std::to_string(c.step) + total : "";
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      m_view.onStep = [&](const std::string& step) {
        if (step.starts_with(c.phase) && step.ends_with(at)) ::raise(SIGKILL);
      };
      UpdateOptions options{Text(m_work.string()), PublicKeyOf(kKey), 0};
      ApplyUpdateJob(options, m_view, m_cancel);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed";

    // The next start finds no job; it rolls back what the killed run left.
    UpdateOptions options{Text(m_work.string()), PublicKeyOf(kKey), 0};
    EXPECT_EQ(ApplyUpdateJob(options, m_view, m_cancel).outcome, UpdateOutcome::Refused);
    ExpectUnchanged();
    EXPECT_TRUE(fs::is_empty(m_work / "dl"));
  }
}

// The launcher's copy of an installed package's program into the user's
// working directory: a newer package wins over an older self-update, a newer
// self-update survives an older package, and the user's own files are never
// touched.
TEST_F(ApplyJob, APackageProgramIsCopiedOnlyWhenNewer) {
  const fs::path package = m_root / "package";
  struct Case {
    const char* name;
    const char* userVersion;  // nullptr: a working directory without a client
    const char* packageVersion;
    bool copied;
  } cases[] = {
      {"first start", nullptr, "2.0", true},
      {"a package upgrade", "2.0", "2.1", true},
      {"an older package under a newer self-update", "2.1", "2.0", false},
      {"the same version", "2.1", "2.1", false},
      {"versions compare as numbers", "2.9", "2.10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_work);
    fs::remove_all(package);
    Write(m_work / "zorva_user.xml", "users");
    Write(m_work / "ann.dat", "password");
    Write(m_work / "dl/download_x.xml", "job");
    if (c.userVersion) {
      Write(m_work / "zorva", std::string("client ") + c.userVersion);
      Write(m_work / "zorva.xml", std::string("<zorva>") + c.userVersion + "</zorva>");
    }
    Write(package / "zorva", std::string("client ") + c.packageVersion);
    fs::permissions(package / "zorva", fs::perms::owner_exec, fs::perm_options::add);
    Write(package / "player/ruffle.js", "player");
    Write(package / "zorva.xml", std::string("<zorva>") + c.packageVersion + "</zorva>");
    std::map<std::string, std::string> before = Snapshot(m_work);

    const UpdateResult result = InstallPackageProgram(Text(m_work.string()), package, m_view);

    EXPECT_EQ(result.outcome, c.copied ? UpdateOutcome::Applied : UpdateOutcome::Refused)
        << result.message;
    std::map<std::string, std::string> after = Snapshot(m_work);
    if (c.copied) {
      for (const char* file : {"zorva", "player/ruffle.js", "zorva.xml"}) {
        EXPECT_EQ(test::ReadFileBytes(m_work / file), test::ReadFileBytes(package / file)) << file;
      }
      EXPECT_EQ(::access((m_work / "zorva").c_str(), X_OK), 0);
      for (const char* user : {"zorva_user.xml", "ann.dat", "dl/download_x.xml"}) {
        EXPECT_EQ(after[user], before[user]) << user;
      }
      // The version file goes in last, just before the run completes.
      ASSERT_GE(m_view.steps.size(), 2u);
      EXPECT_EQ(m_view.steps[m_view.steps.size() - 2].find("正在安装 zorva.xml"), 0u);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// A package upgrade waits for the running client to end: its files are not
// replaced under it, and the next start copies them.
TEST_F(ApplyJob, APackageProgramIsNotCopiedUnderARunningClient) {
  const fs::path package = m_root / "package";
  Write(m_work / "zorva", "client 2.0");
  Write(package / "zorva", "client 2.5");
  Write(package / "player/player.js", "new in 2.5");
  Write(package / "zorva.xml", "<zorva>2.5</zorva>");
  // The client's lock, as a running client holds it.
  const int client = ::open((m_work / kClientLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::flock(client, LOCK_EX | LOCK_NB), 0);
  const std::map<std::string, std::string> before = Snapshot(m_work);
  const UpdateResult running = InstallPackageProgram(Text(m_work.string()), package, m_view);
  EXPECT_EQ(running.outcome, UpdateOutcome::Refused);
  EXPECT_TRUE(running.message.starts_with(kClientRunsHere)) << running.message;
  EXPECT_EQ(Snapshot(m_work), before);

  ::close(client);
  const UpdateResult next = InstallPackageProgram(Text(m_work.string()), package, m_view);
  EXPECT_EQ(next.outcome, UpdateOutcome::Applied) << next.message;
  EXPECT_EQ(test::ReadFileBytes(m_work / "player/player.js"), "new in 2.5");
}

}  // namespace
}  // namespace zorva
