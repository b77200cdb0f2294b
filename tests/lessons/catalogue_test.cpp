// Catalogue building and selection resolution without a display: the
// catalogue comes from the real zorva-server, the tree is a recording.
#include "lessons/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "core/cp936.h"
#include "lessons_test_env.h"
#include "platform/message_box.h"
#include "platform/program_values.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

// The window as loading sees it: each tree item as one line, its level's
// depth in blanks before its text (UTF-8), and every step in order.
class RecordingView : public CatalogueView {
 public:
  // Each title change is logged as a step, so a test can check that the loading title comes before
  // the tree is cleared and the main title comes last.
  void SetTitle(const Text& title) override { steps.push_back("title " + ToUtf8(title)); }
  void DeleteAllTreeItems() override {
    steps.push_back("delete items");
    // Clearing only the tree, not rows, lets a test see that old items were dropped, since tests
    // pre-fill tree with "old".
    tree.clear();
  }
  void AddLevel1Item(const Text& text) override { tree.push_back(ToUtf8(text)); }
  // One blank per level below the first, so the expected trees in Cases read as an indented
  // outline.
  void AddLevel2Item(const Text& text) override { tree.push_back(" " + ToUtf8(text)); }
  void AddLevel3Item(const Text& text, int row) override {
    tree.push_back("  " + ToUtf8(text));
    // The row is recorded apart from the text, so TreeAndEntryTableFollowTheOrderNumbers can check
    // that the Nth lesson item points to entry row N.
    rows.push_back(row);
  }

  std::vector<std::string> steps;
  std::vector<int> rows;  // the entry row of each lesson-level item
  std::vector<std::string> tree;
};

// Each row as "title|dir|type|file_name" (UTF-8).
std::vector<std::string> Rows(const EntryTable& entries) {
  std::vector<std::string> rows;
  for (int i = 0; i < entries.Count(); ++i) {
    const CatalogueEntry& e = entries.Row(i);
    // The fields are joined with "|" in a fixed order, and an empty file name leaves a trailing
    // "|", as in "x|d|lesson|".
    rows.push_back(ToUtf8(e.title) + "|" + ToUtf8(e.dir) + "|" + ToUtf8(e.type) + "|" +
                   ToUtf8(e.fileName));
  }
  return rows;
}

// A lesson element.
std::string L(int order, const std::string& title, const std::string& dir = "d",
              const std::string& type = "lesson") {
  // The file name is always dir plus ".exe", so the row strings in Cases read e.g.
  // "a1|d|lesson|d.exe" for the defaults.
  return "<lesson order=\"" + std::to_string(order) + "\" title=\"" + title + "\" dir=\"" + dir +
         "\" type=\"" + type + "\" file_name=\"" + dir + ".exe\"/>";
}

struct CatalogueCase {
  const char* name;
  // Kept in UTF-8 so the cases stay readable; Serve converts it before the server gets it.
  std::string catalogue;  // UTF-8; served in code page 936
  std::vector<std::string> tree;
  std::vector<std::string> rows;
};
// Lets gtest print a failing case by its name instead of dumping its vectors.
void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.name; }

std::vector<CatalogueCase> Cases() {
  // In the expected trees, titles at the first two levels end in "." and lesson titles do not;
  // e.g. in OrdersOneTwoFourStopAtTheGap orders 1, 2, 4 keep x and y and drop z, and the lesson
  // list numbered 4 follows list 1, so "late" never shows. LeadingZeroNeverMatches shows "01" and
  // "02" are not read as 1 and 2.
  return {
      {"ThreeLevelsInCodePage936",
       "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<!-- 目录 -->\n<catalogue>"
       "<sort_list order=\"1\" title=\"语文\"><lesson_list order=\"1\" title=\"拼音\">" +
           L(1, "认识声母", "pinyin") + L(2, "数字连连看", "shuzi", "game") +
           "</lesson_list></sort_list></catalogue>",
       {"语文.", " 拼音.", "  认识声母", "  数字连连看"},
       {"认识声母|pinyin|lesson|pinyin.exe", "数字连连看|shuzi|game|shuzi.exe"}},
      {"Level1InTextOrderTwoThenOne",
       "<sort_list order=\"2\" title=\"B\"><lesson_list order=\"1\" title=\"b\">" + L(1, "b1") +
           "</lesson_list></sort_list><sort_list order=\"1\" title=\"A\">"
           "<lesson_list order=\"1\" title=\"a\">" +
           L(1, "a1") + "</lesson_list></sort_list>",
       {"A.", " a.", "  a1", "B.", " b.", "  b1"},
       {"a1|d|lesson|d.exe", "b1|d|lesson|d.exe"}},
      {"OrdersOneTwoFourStopAtTheGap",
       "<sort_list order=\"1\" title=\"A\"><lesson_list order=\"1\" title=\"a\">" + L(1, "x") +
           L(2, "y") + L(4, "z") + "</lesson_list><lesson_list order=\"4\" title=\"late\">" +
           L(1, "w") + "</lesson_list></sort_list>",
       {"A.", " a.", "  x", "  y"},
       {"x|d|lesson|d.exe", "y|d|lesson|d.exe"}},
      {"LeadingZeroNeverMatches",
       "<sort_list order=\"1\" title=\"A\"><lesson_list order=\"01\" title=\"a\">" + L(1, "x") +
           "</lesson_list></sort_list><sort_list order=\"02\" title=\"B\"></sort_list>",
       {"A."},
       {}},
      {"EmptyLessonTitleEndsItsList",
       "<sort_list order=\"1\" title=\"A\"><lesson_list order=\"1\" title=\"a\">" + L(1, "x") +
           L(2, "", "gone") + L(3, "y") + "</lesson_list></sort_list>",
       {"A.", " a.", "  x"},
       {"x|d|lesson|d.exe"}},
      {"MissingLessonTitleEndsItsList",
       "<sort_list order=\"1\" title=\"A\"><lesson_list order=\"1\" title=\"a\">" + L(1, "x") +
           "<lesson order=\"2\" dir=\"gone\" type=\"lesson\" file_name=\"g\"/>" + L(3, "y") +
           "</lesson_list><lesson_list order=\"2\" title=\"b\">" + L(1, "v") +
           "</lesson_list></sort_list>",
       {"A.", " a.", "  x", " b.", "  v"},
       {"x|d|lesson|d.exe", "v|d|lesson|d.exe"}},
      {"Level1WithoutClosingTagHasNoChildren",
       "<sort_list order=\"1\" title=\"A\"><lesson_list order=\"1\" title=\"a\">" + L(1, "x") +
           "</lesson_list></sort_list><sort_list order=\"2\" title=\"B\">"
           "<lesson_list order=\"1\" title=\"b\">" +
           L(1, "y") + "</lesson_list>",
       {"A.", " a.", "  x", "B."},
       {"x|d|lesson|d.exe"}},
      {"Level2WithoutClosingTagHasNoChildren",
       "<sort_list order=\"1\" title=\"A\"><lesson_list order=\"1\" title=\"a\">" + L(1, "x") +
           "</lesson_list><lesson_list order=\"2\" title=\"b\">" + L(1, "y") + "</sort_list>",
       {"A.", " a.", "  x", " b."},
       {"x|d|lesson|d.exe"}},
      {"SameTitleInTwoBranchesGivesTwoRows",
       "<sort_list order=\"1\" title=\"A\"><lesson_list order=\"1\" title=\"a\">" +
           L(1, "same", "first") +
           "</lesson_list></sort_list><sort_list order=\"2\" title=\"B\">"
           "<lesson_list order=\"1\" title=\"b\">" +
           L(1, "same", "second") + "</lesson_list></sort_list>",
       {"A.", " a.", "  same", "B.", " b.", "  same"},
       {"same|first|lesson|first.exe", "same|second|lesson|second.exe"}},
      {"EmptyCatalogue", "", {}, {}},
  };
}

// One server for the whole suite; each case writes the catalogue it serves.
class CatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One content folder and one server serve the whole suite, with Serve swapping the single
    // catalogue file between cases; the "lesson" folder is made first so that file can be written.
    s_content = new test::TempDir("zorva-catalogue");
    fs::create_directories(s_content->str() + "/lesson");
    test::ServerProcess::Options options;
    options.contentDir = s_content->str();
    s_server = new test::ServerProcess(options);
  }
  static void TearDownTestSuite() {
    // The server is deleted before its content folder, so it stops before the folder it serves is
    // removed.
    delete s_server;
    s_server = nullptr;
    delete s_content;
  }

  void SetUp() override {
    test::EnsureApplication();
    SetServerBaseAddress(Text(s_server->BaseUrl()));
    // Every message box is recorded instead of shown and answered with true, so the tests can
    // assert that loading stays silent.
    SetMessageBoxHandler([this](MessageBoxStyle, const Text& text, const Text&) {
      m_messages.push_back(ToUtf8(text));
      return true;
    });
  }
  void TearDown() override {
    // Handler and base address are reset so no later test sees this fixture's server or handler.
    SetMessageBoxHandler({});
    SetServerBaseAddress(Text());
  }

  // Serves the catalogue as code page 936 bytes; nullptr removes it.
  static void Serve(const char* utf8) {
    // The path under the content folder the server serves the catalogue from;
    // CatalogueCantBeFetched relies on its absence giving a not-found reply.
    const std::string path = s_content->str() + "/lesson/lesson_list.xml";
    if (!utf8) {
      fs::remove(path);
      return;
    }
    // Written in binary so the code page 936 bytes reach the server unchanged; an empty string
    // gives an empty file, the EmptyCatalogue case.
    std::ofstream(path, std::ios::binary) << FromUtf8(utf8).str();
  }

  static test::TempDir* s_content;
  static test::ServerProcess* s_server;
  std::vector<std::string> m_messages;
};
test::TempDir* CatalogueTest::s_content = nullptr;
test::ServerProcess* CatalogueTest::s_server = nullptr;

// Combines the shared server fixture with one CatalogueCase per instantiation.
class CatalogueCaseTest : public CatalogueTest,
                          public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(CatalogueCaseTest, TreeAndEntryTableFollowTheOrderNumbers) {
  Serve(GetParam().catalogue.c_str());
  // Both lookup modes must build the same tree and table from the same catalogue.
  for (CatalogueLookup lookup : {CatalogueLookup::Indexed, CatalogueLookup::Plain}) {
    SCOPED_TRACE(lookup == CatalogueLookup::Indexed ? "indexed" : "plain");
    RecordingView view;
    EntryTable entries;
    LoadCatalogue(view, entries, ServerBaseAddress(), lookup);
    EXPECT_EQ(view.tree, GetParam().tree);
    EXPECT_EQ(Rows(entries), GetParam().rows);
    // Each lesson-level item stands for its own row, in build order.
    std::vector<int> ownRows(entries.Count());
    // The expected row numbers are 0 to Count minus 1, e.g. {0, 1} for two lessons, which matches
    // build order.
    std::iota(ownRows.begin(), ownRows.end(), 0);
    EXPECT_EQ(view.rows, ownRows);
    // Whatever the catalogue holds, loading ends by setting the main window title.
    EXPECT_EQ(view.steps.back(), "title 主窗口");
  }
  EXPECT_TRUE(m_messages.empty());
}

// Each instance is named after its case, e.g. Catalogues/CatalogueCaseTest.EmptyCatalogue.
INSTANTIATE_TEST_SUITE_P(Catalogues, CatalogueCaseTest, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CatalogueTest, LoadingReplacesWhatWasThereAndSaysSoInTheTitle) {
  Serve(
      "<sort_list order=\"1\" title=\"A\"><lesson_list order=\"1\" title=\"a\">"
      "<lesson order=\"1\" title=\"x\" dir=\"d\" type=\"lesson\" file_name=\"\"/>"
      "</lesson_list></sort_list>");
  RecordingView view;
  // Pre-filled tree and table show that loading replaces their content rather than adding to it.
  view.tree = {"old"};
  EntryTable entries;
  entries.Append({"old", "old", "lesson", ""});
  LoadCatalogue(view, entries, ServerBaseAddress());
  // The order is fixed: loading title, clearing the tree, then the main title.
  EXPECT_EQ(view.steps, (std::vector<std::string>{"title 正在读取课程列表......", "delete items",
                                                  "title 主窗口"}));
  EXPECT_EQ(view.tree, (std::vector<std::string>{"A.", " a.", "  x"}));
  // The empty file_name gives an empty last field, and "old" is gone.
  EXPECT_EQ(Rows(entries), (std::vector<std::string>{"x|d|lesson|"}));
}

TEST_F(CatalogueTest, CatalogueThatCannotBeFetchedLeavesAnEmptyTreeSilently) {
  struct Failure {
    const char* name;
    std::string base;
  };
  // With the file removed, the first failure gets a not-found reply from the running server.
  Serve(nullptr);
  for (const Failure& failure :
       {Failure{"not found", s_server->BaseUrl()},
        Failure{"nothing listening", "http://127.0.0.1:1"}, Failure{"no server answered", ""}}) {
    SCOPED_TRACE(failure.name);
    SetServerBaseAddress(Text(failure.base));
    RecordingView view;
    view.tree = {"old"};
    EntryTable entries;
    entries.Append({"old", "old", "lesson", ""});
    LoadCatalogue(view, entries, ServerBaseAddress());
    // Each failure empties both tree and table, still ends on the main title, and raises no
    // message box.
    EXPECT_TRUE(view.tree.empty());
    EXPECT_TRUE(entries.IsEmpty());
    EXPECT_EQ(view.steps.back(), "title 主窗口");
  }
  EXPECT_TRUE(m_messages.empty());
}

// ResolveSelectedItem against a small table.
const char kNoSelection[] =
    "您没有选择课程或游戏等项目！请在列表中选择第三级别的项目."
    "如果列表没有显示，请点击“应用列表”按钮"
    "来显示列表";
// Shorter than kNoSelection: an item was chosen, but it is not a lesson row.
const char kNotALesson[] = "您没有选择课程或游戏等项目！请在列表中选择第三级别的项目";

struct ResolveCase {
  const char* name;
  // selected is the value passed to ResolveSelectedItem; row and message are the expected row and
  // reason.
  std::optional<int> selected;  // the item's entry row, -1 above lesson level; nullopt: none
  bool emptyTable;
  int row;
  const char* message;  // nullptr: none
};
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, SelectionResolvesToItsOwnRowOrSaysWhy) {
  EntryTable entries;
  if (!GetParam().emptyTable) {
    // Five rows, 0 to 4: row 1 is titled like a level-1 item and rows 2 and 3 share a title, so
    // only row numbers can tell them apart.
    for (const char* title : {"认识声母", "语文.", "same", "same", "数字"})
      entries.Append({FromUtf8(title), "dir", "lesson", ""});
  }
  const SelectedItem item = ResolveSelectedItem(GetParam().selected, entries);
  EXPECT_EQ(item.row, GetParam().row);
  // A null message stands for an expected empty reason.
  EXPECT_EQ(ToUtf8(item.reason), GetParam().message ? GetParam().message : "");
}

// RowBeyondTheTable selects 5 on the five-row table, one past the last row, 4, and gets -1;
// EmptyTable shows that even row 0 fails when there are no rows.
INSTANTIATE_TEST_SUITE_P(
    Selections, ResolveTest,
    ::testing::Values(ResolveCase{"NothingSelected", std::nullopt, false, -1, kNoSelection},
                      ResolveCase{"NothingSelectedEmptyTable", std::nullopt, true, -1,
                                  kNoSelection},
                      ResolveCase{"EmptyTable", 0, true, -1, kNotALesson},
                      // Titles are not compared: an item above lesson level is none, even
                      // when named like a lesson ("语文." in row 1), and the second of two
                      // equal titles is its own row.
                      ResolveCase{"UpperLevelItem", -1, false, -1, kNotALesson},
                      ResolveCase{"LessonLevelItem", 4, false, 4, nullptr},
                      ResolveCase{"FirstRow", 0, false, 0, nullptr},
                      ResolveCase{"SecondOfTwoEqualTitles", 3, false, 3, nullptr},
                      ResolveCase{"RowBeyondTheTable", 5, false, -1, kNotALesson}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorva
