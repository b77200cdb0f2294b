// What the updater decides without touching a file: a job against the
// installed version and the version files it would write, the files to
// fetch from how the working directory's stand, the program an item's job
// brings, and whether the client is started again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/catalogue_title.h"
#include "updater/client_restart.h"
#include "updater/update_plan.h"

namespace zorva {
namespace {

// Every file gets the same download path, size 1 and hash. executable may be shorter than locals,
// and missing entries count as false.
UpdateJob Job(const char* version, const char* versionFile, std::vector<const char*> locals,
              std::vector<bool> executable = {}) {
  UpdateJob job;
  job.version = version;
  job.versionFile = versionFile;
  for (size_t i = 0; i < locals.size(); ++i) {
    job.files.push_back({Text(locals[i]), Text("/dl/x"), 1, std::string(64, 'a'),
                         i < executable.size() && executable[i]});
  }
  return job;
}

struct RefusalRow {
  const char* name;
  UpdateJob job;
  const char* installed;
  std::vector<InstalledVersionFile> versionFiles;
  // An empty reason means the row expects no refusal.
  const char* reason;  // a part of the refusal; "" for none
};

TEST(UpdatePlan, AJobIsRefusedOverANewerVersionOrAnotherJobsVersionFile) {
  const std::vector<RefusalRow> rows = {
      {"newer", Job("2.1", "zorva.xml", {"zorva.xml", "zorva"}), "2.0", {}, ""},
      {"nothing installed", Job("1", "shuzi.xml", {"shuzi.xml"}), "", {}, ""},
      {"the same version repairs", Job("2.0", "zorva.xml", {"zorva.xml"}), "2.0", {}, ""},
      {"older",
       Job("2.0", "zorva.xml", {"zorva.xml"}),
       "2.1",
       {},
       "更新任务安装的版本 2.0 比已安装的版本 2.1（zorva.xml）旧，没有修改任何文件。"},
      {"numbers, not text", Job("10", "zorva.xml", {"zorva.xml"}), "9.5", {}, ""},
      {"an item writes the program's version file",
       Job("1", "shuzi.xml", {"shuzi.xml", "zorva.xml"}),
       "",
       {},
       "更新任务（版本文件 shuzi.xml）要改写程序的版本文件 zorva.xml，而 zorva.xml "
       "只能由程序自己的更新任务改写。没有修改任何文件。"},
      {"an item writes another item's version file",
       Job("1", "shuzi.xml", {"shuzi.xml", "other.xml"}),
       "",
       {{"other.xml", Text("3")}},
       "要改写另一个项目的版本文件 other.xml（版本 3），而它只能由那个项目自己的更新任务改写。"
       "没有修改任何文件。"},
      {"an .xml that holds no version is no version file",
       Job("1", "shuzi.xml", {"shuzi.xml", "other.xml"}),
       "",
       {},
       ""},
      {"the job's own version file",
       Job("1", "shuzi.xml", {"shuzi.xml"}),
       "",
       {{"shuzi.xml", Text("0.5")}},
       ""},
      {"older comes first",
       Job("1", "shuzi.xml", {"shuzi.xml", "zorva.xml"}),
       "2",
       {},
       "比已安装的版本 2（shuzi.xml）旧"},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The optional is empty when the job may proceed.
    const std::optional<std::string> why =
        JobRefusal(row.job, Text(row.installed), row.versionFiles);
    if (*row.reason == '\0') {
      // gtest evaluates the streamed *why only when the check fails, that is, when why holds a
      // value.
      EXPECT_FALSE(why) << *why;
    } else {
      ASSERT_TRUE(why);
      EXPECT_NE(why->find(row.reason), std::string::npos) << *why;
      EXPECT_TRUE(why->ends_with("没有修改任何文件。")) << *why;
    }
  }
}

// The states are matched by index to job.files. An installed version equal to the job's makes the
// plan a repair.
TEST(UpdatePlan, OnlyWhatIsMissingOrDiffersIsFetched) {
  const UpdateJob job = Job("2.0", "zorva.xml", {"zorva.xml", "zorva", "help/help.htm"});
  struct Row {
    const char* name;
    const char* installed;
    std::vector<FileState> states;
    bool repair;
    std::vector<size_t> needed;
    std::vector<std::string> missing;
    std::vector<std::string> differing;
  };
  using S = FileState;
  const std::vector<Row> rows = {
      {"a new version, nothing there",
       "",
       {S::Missing, S::Missing, S::Missing},
       false,
       {0, 1, 2},
       {"zorva.xml", "zorva", "help/help.htm"},
       {}},
      {"a new version over an older one",
       "1.0",
       {S::Differs, S::Matches, S::Differs},
       false,
       {0, 2},
       {},
       {"zorva.xml", "help/help.htm"}},
      {"a repair that finds everything whole",
       "2.0",
       {S::Matches, S::Matches, S::Matches},
       true,
       {},
       {},
       {}},
      {"a repair puts back what is missing or differs",
       "2.0",
       {S::Matches, S::Missing, S::Differs},
       true,
       {1, 2},
       {"zorva"},
       {"help/help.htm"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UpdatePlan plan = PlanFiles(job, Text(row.installed), row.states);
    EXPECT_EQ(plan.repair, row.repair);
    EXPECT_EQ(plan.needed, row.needed);
    EXPECT_EQ(plan.missing, row.missing);
    EXPECT_EQ(plan.differing, row.differing);
  }
}

// The rows show that only a top-level file named after the version file's stem qualifies, and that
// an executable one is preferred over the first listed.
TEST(UpdatePlan, AnItemsProgramIsNamedAsTheClientNamesIt) {
  struct Row {
    const char* name;
    UpdateJob job;
    const char* program;
  };
  const std::vector<Row> rows = {
      {"the one program", Job("1", "shuzi.xml", {"shuzi.xml", "shuzi.exe"}), "shuzi.exe"},
      {"an executable one first",
       Job("1", "shuzi.xml", {"shuzi.xml", "shuzi.dat", "shuzi.bin"}, {false, false, true}),
       "shuzi.bin"},
      {"else the first", Job("1", "shuzi.xml", {"shuzi.xml", "shuzi.dat", "shuzi.bin"}),
       "shuzi.dat"},
      {"another item's file is not it", Job("1", "shuzi.xml", {"shuzi.xml", "other.exe"}), ""},
      {"nor a file in a folder", Job("1", "shuzi.xml", {"shuzi.xml", "x/shuzi.exe"}), ""},
      {"nor a longer name", Job("1", "shuzi.xml", {"shuzi.xml", "shuzi.exe2"}), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ItemProgram(row.job), row.program);
  }
}

// The rows give a 60000 ms wait whenever the restart value is known and 10000 ms when the job was
// unreadable. Without a handed-over client, only an applied job leads to a start.
TEST(ClientRestart, TheClientStartsAgainWhenItEndedForTheJob) {
  struct Row {
    const char* name;
    bool restartKnown;
    bool restart;
    UpdateOutcome outcome;
    bool handedOver;
    bool start;
    int waitMs;
  };
  using O = UpdateOutcome;
  const std::vector<Row> rows = {
      {"a restarting job applied", true, true, O::Applied, true, true, 60000},
      {"a restarting job refused", true, true, O::Refused, true, true, 60000},
      {"a restarting job failed", true, true, O::Failed, true, true, 60000},
      {"a restarting job cancelled", true, true, O::Cancelled, true, true, 60000},
      {"an item's job: the client keeps running", true, false, O::Applied, true, false, 60000},
      {"no client handed over, applied", true, true, O::Applied, false, true, 60000},
      {"no client handed over, refused", true, true, O::Refused, false, false, 60000},
      {"an unreadable job from a client", false, false, O::Refused, true, true, 10000},
      {"an unreadable job, nobody handed over", false, false, O::Refused, false, false, 10000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UpdateResult result;
    result.outcome = row.outcome;
    result.restart = row.restart;
    result.restartKnown = row.restartKnown;
    const ClientRestart restart = DecideClientRestart(result, row.handedOver);
    EXPECT_EQ(restart.start, row.start);
    EXPECT_EQ(restart.waitMs, row.waitMs);
  }
}

// Only a decimal number greater than 1 that fits counts. 4294967298 is 2^32+2, and it would become
// 2 if cut to 32 bits, so it must give 0.
TEST(ClientRestart, TheHandedOverNumberIsAProcessAboveOne) {
  const std::vector<std::pair<const char*, pid_t>> rows = {
      {nullptr, 0},      {"", 0},   {"1234", 1234}, {"1", 0},
      {"0", 0},          {"-5", 0}, {"12x", 0},     {"99999999999999999999", 0},
      {"4294967298", 0},
  };
  for (const auto& [value, pid] : rows) {
    SCOPED_TRACE(value ? value : "(unset)");
    EXPECT_EQ(ClientPidFrom(value), pid);
  }
}

}  // namespace
}  // namespace zorva
