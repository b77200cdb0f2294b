#include "lessons/learner_progress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/cp936.h"
#include "lessons/entry_table.h"
#include "lessons/learner.h"
#include "lessons/learner_history.h"
#include "platform/learner_folder.h"
#include "platform/program_values.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteBytes;

Text T(const char* utf8) { return FromUtf8(utf8); }

// The decision, the way the window meets it: the lesson is looked up in
// the catalogue as it is now by its identity, its page list arrives, and
// the record says where the learner left it.
enum class Catalogue { Same, Reordered, Gone, FewerPages };

struct Outcome {
  bool playable;  // the lesson is still in the catalogue
  ResumeChoice start;
  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.playable ? "playable" : "gone") << " page " << o.start.page
      << (o.start.ask ? " asked" : "");
}

Outcome Decide(int pageReached, bool ended, Catalogue now, LessonStart how) {
  EntryTable entries;
  const CatalogueEntry lesson{T("认识声母"), "pinyin", "lesson", ""};
  const CatalogueEntry other{T("认识韵母"), "yunmu", "lesson", ""};
  switch (now) {
    case Catalogue::Same:
    case Catalogue::FewerPages:
      entries.Append(lesson);
      entries.Append(other);
      break;
    case Catalogue::Reordered:
      entries.Append(other);
      entries.Append({T("认识声母"), "elsewhere", "lesson", ""});  // same title, other lesson
      entries.Append(lesson);
      break;
    case Catalogue::Gone:
      entries.Append(other);
      break;
  }
  const LessonRecord record{"pinyin", T("认识声母"), pageReached, ended};
  const int row = FindLessonRow(entries, record.dir, record.title);
  if (row < 0) return {false, {}};
  EXPECT_EQ(entries.Row(row).dir, Text("pinyin"));
  const int pages = now == Catalogue::FewerPages ? 2 : 5;
  return {true, DecideResume(&record, pages, how)};
}

TEST(ResumeDecision, Table) {
  const auto P = LessonStart::PlayButton;
  const auto R = LessonStart::RecentMenu;
  const auto A = LessonStart::AutoNext;
  const Outcome asks3{true, {3, true}};
  const Outcome page1{true, {1, false}};
  const Outcome gone{false, {}};
  struct Row {
    int page;
    bool ended;
    Catalogue now;
    LessonStart how;
    Outcome expected;
  };
  const Row rows[] = {
      // Left on page 3, not ended: asked, by "播放" and the recent menu alike.
      {3, false, Catalogue::Same, P, asks3},
      {3, false, Catalogue::Same, R, asks3},
      {3, false, Catalogue::Reordered, P, asks3},
      {3, false, Catalogue::Reordered, R, asks3},
      // The automatic next lesson starts at page 1 without a question.
      {3, false, Catalogue::Same, A, page1},
      {3, false, Catalogue::Reordered, A, page1},
      // A lesson that ended, or left on page 1, starts over.
      {3, true, Catalogue::Same, P, page1},
      {3, true, Catalogue::Reordered, R, page1},
      {5, true, Catalogue::Same, A, page1},
      {1, false, Catalogue::Same, P, page1},
      {1, false, Catalogue::Reordered, R, page1},
      // The last page of five, not ended (the learner left before its end).
      {5, false, Catalogue::Same, P, {true, {5, true}}},
      // Fewer pages than the page reached: the lesson changed; page 1.
      {3, false, Catalogue::FewerPages, P, page1},
      {3, false, Catalogue::FewerPages, R, page1},
      {2, false, Catalogue::FewerPages, P, {true, {2, true}}},
      // Gone from the catalogue: nothing to select or play.
      {3, false, Catalogue::Gone, P, gone},
      {3, false, Catalogue::Gone, R, gone},
      {3, true, Catalogue::Gone, A, gone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "page " << row.page << (row.ended ? " ended" : "") << " catalogue "
                 << static_cast<int>(row.now) << " start " << static_cast<int>(row.how));
    EXPECT_EQ(Decide(row.page, row.ended, row.now, row.how), row.expected);
  }
  // No record: page 1, no question, whatever started it.
  for (LessonStart how : {P, R, A})
    EXPECT_EQ(DecideResume(nullptr, 5, how), (ResumeChoice{1, false}));
}

TEST(ProgressFile, ComposedFilesReadBack) {
  const std::vector<LessonRecord> lessons = {
      {"pinyin", T("认识声母"), 3, false},
      {"a b%c:d\n\t", T("带 空格：和%号"), 12, true},
      {"", T("没有目录"), 1, false},
      {"x", "", 7, true},
  };
  const std::string file = ComposeProgress(lessons);
  EXPECT_EQ(file.substr(0, 17), "zorva-progress 1\n");
  EXPECT_NE(file.find("12 1 :a%20b%25c%3Ad%0A%09 :"), std::string::npos) << file;
  EXPECT_EQ(ParseProgress(file), lessons);
  EXPECT_EQ(ParseProgress("zorva-progress 1\n"), std::vector<LessonRecord>{});
}

TEST(ProgressFile, KeepsTheNewestHundredAndTheFirstOfTwins) {
  std::vector<LessonRecord> many;
  for (int i = 0; i < 150; ++i) many.push_back({Text(std::to_string(i)), "t", i + 1, false});
  const std::optional<std::vector<LessonRecord>> read = ParseProgress(ComposeProgress(many));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), kMostLessonsKept);
  EXPECT_EQ(read->back().dir, Text("99"));
  const auto twins = ParseProgress("zorva-progress 1\n4 0 :d :t\n2 1 :d :t\n");
  ASSERT_TRUE(twins);
  EXPECT_EQ(*twins, (std::vector<LessonRecord>{{"d", "t", 4, false}}));
}

TEST(ProgressFile, AnythingElseIsDamaged) {
  const char* damaged[] = {
      "",
      "zorva-progress 2\n",
      "zorva-progress 1",
      "zorva-progress 1\n3 0 :d :t",        // cut short
      "zorva-progress 1\r\n3 0 :d :t\r\n",  // edited on another system
      "zorva-progress 1\n0 0 :d :t\n",      // no page 0
      "zorva-progress 1\n03 0 :d :t\n",     // leading zero
      "zorva-progress 1\n-3 0 :d :t\n",
      "zorva-progress 1\n99999999 0 :d :t\n",
      "zorva-progress 1\n3 2 :d :t\n",     // ended is 0 or 1
      "zorva-progress 1\n3 0 d :t\n",      // a field without its ":"
      "zorva-progress 1\n3 0 :d\n",        // no title
      "zorva-progress 1\n3 0 :d :t :u\n",  // ":" not escaped
      "zorva-progress 1\n3 0 :d :t u\n",   // blank not escaped
      "zorva-progress 1\n3 0 :d :t%2\n",   // short escape
      "zorva-progress 1\n3 0 :d :t%41\n",  // needless escape
      "zorva-progress 1\n3 0 :d :t%3a\n",  // lower-case digits
      "zorva-progress 1\n3  0 :d :t\n",
      "zorva-progress 1\n\n",
  };
  for (const char* file : damaged) EXPECT_FALSE(ParseProgress(file)) << file;
}

class LearnerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.empty());
    SetWorkingDirectory(Text(m_dir));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
      s_log.push_back(message.toStdString());
    });
    s_log.clear();
  }
  void TearDown() override {
    qInstallMessageHandler(nullptr);
    SetWorkingDirectory(Text());
  }
  static unsigned ModeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir m_temp{"zorva-learner"};
  const std::string m_dir = m_temp.str();
  static inline std::vector<std::string> s_log;
};

TEST_F(LearnerFiles, EachNameGetsAFolderOfItsOwn) {
  // Readable where it can be: the name's UTF-8 form, as a terminal shows it.
  EXPECT_EQ(LearnerFolderName("ann"), Text("ann"));
  EXPECT_EQ(LearnerFolderName(T("小明")), Text("小明"));
  EXPECT_EQ(LearnerFolderName(T("张三")), Text("张三"));
  EXPECT_EQ(LearnerFolderName(T("ann·小明")), Text("ann·小明"));
  std::vector<Text> hashed;
  for (const Text& name : {Text("../ann"), Text(".."), Text("a/b"), Text(std::string(65, 'x')),
                           Text("~ann"), Text("a\\b"), Text("a\tb"), Text("a\x7f"),
                           T("张三张三张三张三张三张三张三张三张三张三张三"),  // 66 bytes as UTF-8
                           Text("\xd5\xc5\xff"), Text("\x81")}) {  // not code page 936 at all
    const Text folder = LearnerFolderName(name);
    EXPECT_EQ(folder.GetLength(), 33) << name.str();
    EXPECT_EQ(folder.view().substr(0, 1), "~");
    EXPECT_EQ(folder.view().find_first_not_of("~0123456789abcdef"), std::string_view::npos);
    hashed.push_back(folder);
  }
  std::sort(hashed.begin(), hashed.end(),
            [](const Text& a, const Text& b) { return a.str() < b.str(); });
  EXPECT_EQ(std::adjacent_find(hashed.begin(), hashed.end()), hashed.end());

  const Text folder = OpenLearnerFolder("../ann");
  EXPECT_EQ(folder, Text(m_dir + "/learners/") + LearnerFolderName("../ann"));
  EXPECT_EQ(ModeOf(m_dir + "/learners"), 0700u);
  EXPECT_EQ(ModeOf(folder.str()), 0700u);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(OpenLearnerFolder("../ann"), folder);
  EXPECT_EQ(ModeOf(folder.str()), 0700u);  // narrowed again
  EXPECT_EQ(OpenLearnerFolder(""), Text());
  WriteBytes(m_dir + "/learners/bob", "a file where the folder goes");
  EXPECT_EQ(OpenLearnerFolder("bob"), Text());
}

// Lessons with names far longer than a catalogue's never make a file the
// reader refuses: the oldest go, and what is written reads back.
TEST_F(LearnerFiles, ProgressFileStaysWithinWhatTheReaderTakes) {
  const Text folder = OpenLearnerFolder("ann");
  LearnerHistory history(folder);
  const Text title(std::string(100000, ':'));  // each ":" written as three bytes
  for (int i = 0; i < 10; ++i) history.Record(Text("d" + std::to_string(i)), title, 1, false);
  const std::string file = folder.str() + "/progress.txt";
  EXPECT_LE(fs::file_size(file), kLargestProgressFile);
  const LearnerHistory again(folder);
  EXPECT_EQ(again.Lessons(), history.Lessons());
  ASSERT_FALSE(again.Lessons().empty());
  EXPECT_EQ(again.Lessons().front().dir, Text("d9"));
  EXPECT_TRUE(s_log.empty()) << s_log.front();
}

// Earlier versions named the folder by the name's code page 936 bytes; the
// learner keeps what is in it, and learners/ holds one folder for them.
TEST_F(LearnerFiles, FolderOfTheNamesRawBytesIsTakenOver) {
  const Text name = T("张三");
  fs::create_directories(m_dir + "/learners/" + name.str());
  WriteBytes(m_dir + "/learners/" + name.str() + "/progress.txt", "zorva-progress 1\n");
  const Text folder = OpenLearnerFolder(name);
  EXPECT_EQ(folder, Text(m_dir + "/learners/张三"));
  EXPECT_EQ(ReadFileBytes(folder.str() + "/progress.txt"), "zorva-progress 1\n");
  EXPECT_EQ(Entries(m_dir + "/learners"), std::vector<std::string>{"张三"});
  ASSERT_FALSE(s_log.empty());
  EXPECT_NE(s_log.back().find("张三"), std::string::npos) << "the log line reads in UTF-8";

  // Once both exist, neither is touched.
  fs::create_directories(m_dir + "/learners/" + name.str());
  EXPECT_EQ(OpenLearnerFolder(name), folder);
  EXPECT_EQ(Entries(m_dir + "/learners").size(), 2u);
}

TEST_F(LearnerFiles, HistoryIsKeptAcrossRunsInAnOwnerOnlyFile) {
  const Text folder = OpenLearnerFolder("ann");
  {
    LearnerHistory history(folder);
    EXPECT_TRUE(history.Lessons().empty());
    history.Record("one", T("一"), 1, false);
    history.Record("two", T("二"), 2, false);
    history.Record("one", T("一"), 3, false);
  }
  const std::string file = folder.str() + "/progress.txt";
  EXPECT_EQ(ModeOf(file), 0600u);
  LearnerHistory again(folder);
  EXPECT_EQ(again.Lessons(),
            (std::vector<LessonRecord>{{"one", T("一"), 3, false}, {"two", T("二"), 2, false}}));
  ASSERT_NE(again.Find("two", T("二")), nullptr);
  EXPECT_EQ(again.Find("two", T("二"))->page, 2);
  EXPECT_EQ(again.Find("two", T("一")), nullptr);
  EXPECT_EQ(Entries(folder.str()), std::vector<std::string>{"progress.txt"});
  EXPECT_EQ(ReadFileBytes(file).find("secret"), std::string::npos);
}

// The learner the program makes after the sign-in: the folder of the
// name, the saved data beside the progress, what one run records the next
// one finds, and the recent lessons newest first and bounded. Without a name
// there is no folder, and the lessons last for the run only.
TEST_F(LearnerFiles, LearnerKeepsTheirPlaceInTheirOwnFolder) {
  {
    const std::unique_ptr<Learner> ann = Learner::Open(T("小明"));
    EXPECT_EQ(ann->Name(), T("小明"));
    EXPECT_EQ(ann->Folder(), Text(m_dir + "/learners/小明"));
    EXPECT_EQ(ann->SavedDataFile(), Text(m_dir + "/learners/小明/movies.json"));
    for (int i = 1; i <= 12; ++i)
      ann->RecordPage({Text("d" + std::to_string(i)), T("课"), i, i % 2 == 0});
  }
  const std::unique_ptr<Learner> again = Learner::Open(T("小明"));
  const std::vector<LessonRecord> recent = again->RecentLessons(10);
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.front(), (LessonRecord{"d12", T("课"), 12, true}));
  EXPECT_EQ(recent.back(), (LessonRecord{"d3", T("课"), 3, false}));
  EXPECT_EQ(again->History().Lessons().size(), 12u);

  const std::unique_ptr<Learner> nobody = Learner::Open(Text());
  EXPECT_TRUE(nobody->Folder().IsEmpty());
  EXPECT_TRUE(nobody->SavedDataFile().IsEmpty());
  nobody->RecordPage({"d", T("课"), 2, false});
  EXPECT_EQ(nobody->RecentLessons(10).size(), 1u);
  EXPECT_EQ(Entries(m_dir + "/learners"), std::vector<std::string>{"小明"});
}

TEST_F(LearnerFiles, DamagedFileIsSetAsideAndAFreshOneBegun) {
  const Text folder = OpenLearnerFolder("ann");
  const std::string file = folder.str() + "/progress.txt";
  WriteBytes(file, "zorva-progress 1\n3 0 :one :broken line\n");
  LearnerHistory history(folder);
  EXPECT_TRUE(history.Lessons().empty());
  ASSERT_EQ(s_log.size(), 1u);
  EXPECT_NE(s_log[0].find("progress.txt is damaged"), std::string::npos) << s_log[0];
  std::vector<std::string> names = Entries(folder.str());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(0, 21), "progress.txt.damaged-");
  EXPECT_EQ(ReadFileBytes(folder.str() + "/" + names[0]),
            "zorva-progress 1\n3 0 :one :broken line\n");
  history.Record("one", T("一"), 2, false);
  EXPECT_EQ(LearnerHistory(folder).Lessons().size(), 1u);
  // A folder standing where the file goes cannot be read or set aside:
  // still no crash, and the lessons are kept for the run.
  fs::remove(file);
  fs::create_directory(file);
  LearnerHistory blocked(folder);
  blocked.Record("two", T("二"), 4, false);
  EXPECT_EQ(blocked.Lessons().size(), 1u);
}

}  // namespace
}  // namespace zorva
