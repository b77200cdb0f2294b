/*
 * Pins down two pieces of behaviour: the plain text search that answers XML questions, and the
 * text file helpers that convert line endings. A table of documents and questions feeds one
 * parameterised test. Each row is asked both of GetXmlValue and of an XmlIndex built over the same
 * document, so the two must agree byte for byte. A fixture gives each test its own temporary
 * directory, writes raw bytes into it, and calls ReadTextFile, SaveTextFile and ReadXmlValue. It
 * then reads the bytes back and lists the directory to check line-end conversion, status reports,
 * kept permissions, and that a failed save leaves the old file alone.
 */
#include "core/xml.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/xml_index.h"
#include "support/temp_dir.h"

namespace zorva {
namespace {

// With attribute, value and resultAttribute all empty, a row asks for an element's content. With
// attribute and value set, it asks for the first record whose attribute holds that value, answered
// by resultAttribute or by the record's content when resultAttribute is empty. An empty expected
// string is both a found-but-empty answer and every not-found answer.
struct LookupCase {
  const char* name;
  std::string document;
  const char* tag;
  const char* attribute;
  const char* value;
  const char* resultAttribute;
  std::string expected;
};

// Lets gtest name a failing row by its label instead of dumping the struct's bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class LookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, AnswersAsTheSearchRulesSay) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(GetXmlValue(c.document, c.tag, c.attribute, c.value, c.resultAttribute),
            Text(c.expected));
  // The indexed form owes the same bytes for every question.
  EXPECT_EQ(XmlIndex(c.document).Value(c.tag, c.attribute, c.value, c.resultAttribute),
            Text(c.expected));
}

// Content runs from the opening tag to the first closing tag of that name, so nesting ends early:
// '<a><a>in</a>out</a>' gives '<a>in'. A content query for 'user' also matches '<users>', while a
// record search does not. A self-closing tag gives empty content, but in a record search a later
// closing tag wins. The first candidate that lacks the attribute ends a record search. Only double
// quotes delimit values, and the attribute name matches as a plain substring, so 'xname' answers
// for 'name'.
const LookupCase kLookupCases[] = {
    {"ContentOfElement", "<a>x</a>", "a", "", "", "", "x"},
    {"MissingTag", "<a>x</a>", "b", "", "", "", ""},
    {"EmptyDocument", "", "a", "", "", "", ""},
    {"SelfClosingChildHidesContent", "<a><b/></a>", "a", "", "", "", ""},
    {"SelfClosingAfterCloseIsHarmless", "<a>x</a><b/>", "a", "", "", "", "x"},
    {"SelfClosingElementHasNoContent", "<a/>x</a>", "a", "", "", "", ""},
    {"BlanksKept", "<a>  x  </a>", "a", "", "", "", "  x  "},
    {"LineFeedKept", "<a>one\ntwo</a>", "a", "", "", "", "one\ntwo"},
    {"EntityUnchanged", "<a>&amp;</a>", "a", "", "", "", "&amp;"},
    {"InnerMarkupKept", "<a k=\"1\"><b>y</b></a>", "a", "", "", "", "<b>y</b>"},
    {"ContentUpToFirstClosingTag", "<a><a>in</a>out</a>", "a", "", "", "", "<a>in"},
    {"CommentedElementSkipped", "<!--<a>y</a>--><a>x</a>", "a", "", "", "", "x"},
    {"UnterminatedCommentHidesRest", "<a>x</a><!--<b>y</b>", "b", "", "", "", ""},
    {"ShortestCommentEndsInsideItsOpening", "<!-->q<a>y</a>", "a", "", "", "", "y"},
    {"CommentFormedByRemovalIsRemovedToo", "<!<!--c-->--<a>y</a>--><a>x</a>", "a", "", "", "", "x"},
    {"CommentHidesRecord", "<u n=\"1\" v=\"a\"/><!--<u n=\"2\" v=\"b\"/>-->", "u", "n", "2", "v",
     ""},
    {"TagIsPrefix", "<users><user name=\"k\" order=\"2\"/></users>", "user", "name", "k", "order",
     "2"},
    {"ContentQueryTakesLongerName", "<users><user>y</user></users>", "user", "", "", "", "<user>y"},
    {"RecordResultAttribute", "<u name=\"a\" v=\"1\"/><u name=\"b\" v=\"2\"/>", "u", "name", "b",
     "v", "2"},
    {"RecordValueMissing", "<u name=\"a\" v=\"1\"/><u name=\"b\" v=\"2\"/>", "u", "name", "c", "v",
     ""},
    {"RecordContent", "<u name=\"a\">one</u><u name=\"b\">two</u>", "u", "name", "b", "", "two"},
    {"FirstCandidateWithoutAttributeEndsSearch", "<u id=\"1\" v=\"0\"/><u name=\"b\" v=\"2\"/>",
     "u", "name", "b", "v", ""},
    {"SingleQuotesNotRecognised", "<u name='b' v=\"2\"/>", "u", "name", "b", "v", ""},
    {"ValueComparedCaseSensitively", "<u name=\"B\" v=\"2\"/>", "u", "name", "b", "v", ""},
    {"ResultAttributeMissing", "<u name=\"b\"/>", "u", "name", "b", "v", ""},
    {"AttributeMatchesAsPlainSubstring", "<u xname=\"b\" v=\"1\"/>", "u", "name", "b", "v", "1"},
    {"EmptyValueMatchesEmptyAttribute", "<u n=\"\" v=\"3\"/>", "u", "n", "", "v", "3"},
    {"NestedElementsExaminedInOrder", "<u n=\"1\"><u n=\"2\">in</u></u>", "u", "n", "2", "", "in"},
    {"OuterElementContentEndsAtFirstClose", "<u n=\"1\"><u n=\"2\">in</u></u>", "u", "n", "1", "",
     "<u n=\"2\">in"},
    {"LaterClosingTagWinsOverSelfClose", "<u n=\"1\"/>x</u>", "u", "n", "1", "", "x"},
    {"CandidateInsideOpeningTagSkipped",
     "<u n=\"1\" x=\"<u n=&quot;2\" v=\"9\"/><u n=\"2\" v=\"5\"/>", "u", "n", "2", "v", "5"},
    {"TagAfterLeadByteIsNoTag", "\x81<a>y</a>", "a", "", "", "", ""},
    {"TagAfterWholeTwoByteCharacter", "\x81\x81<a>y</a>", "a", "", "", "", "y"},
    {"CommentOpeningAfterLeadByteIsText", "\x81<!--<a>y</a>--><a>x</a>", "a", "", "", "", "y"},
    {"TwoByteValue", "<u name=\"\xd6\xd0\" v=\"1\"/>", "u", "name", "\xd6\xd0", "v", "1"},
    {"QuoteAsSecondByteIsNoQuote", "<u name=\"\x81\"\" v=\"1\"/>", "u", "name", "\x81\"", "v", "1"},
};

// Comments are removed before searching, and removal repeats, so a comment formed by an earlier
// removal goes too; an unterminated comment hides everything after it. A byte such as \x81 starts
// a two-byte character and swallows the byte after it, so a '<', '"' or comment opening in that
// second place is plain text. One such byte hides '<a>', while two of them leave it a tag.
INSTANTIATE_TEST_SUITE_P(GetXmlValue, LookupTest, testing::ValuesIn(kLookupCases),
                         [](const testing::TestParamInfo<LookupCase>& row) {
                           // Each row's label becomes its test name, so labels must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(row.param.name);
                         });

// Keeps every text set on it, so a test can count the status messages a file call produced and
// compare their wording.
class RecordingStatus : public StatusWindow {
 public:
  void SetText(const Text& text) override { texts.push_back(text); }
  std::vector<Text> texts;
};

class TextFileTest : public testing::Test {
 protected:
  // Stops before any file call if the temporary directory has no path; otherwise PathOf would
  // build names under the filesystem root.
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }

  // PathOf("") yields the directory itself with a trailing slash, which the missing-file test uses
  // as a path that exists but cannot be read as text.
  Text PathOf(const std::string& name) const { return Text(m_dir + "/" + name); }

  // Binary mode puts carriage returns and NUL bytes on disk unchanged, so the conversion under
  // test is the only one applied.
  static void WriteBytes(const Text& path, const std::string& bytes) {
    std::ofstream(path.str(), std::ios::binary) << bytes;
  }
  // Reads the whole file without any line-end translation, so the CR LF pairs written by
  // SaveTextFile stay visible.
  static std::string ReadBytes(const Text& path) {
    std::ifstream in(path.str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Lists the entry names so a test can prove that a save leaves no temporary or backup file
  // beside the target.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  test::TempDir m_temp{"zorva-xml"};
  // Declared after m_temp, so it is initialised from an already constructed m_temp.
  const std::string m_dir = m_temp.str();
};

TEST_F(TextFileTest, ReadingEndsEveryLineInOneLineFeed) {
  // Each CR LF becomes LF and a missing last line end is added. A lone CR stays. An empty file
  // stays empty. A NUL byte ends its line early, so "ab\0cd\r\nef" reads as "ab\nef\n". The
  // nine-byte constructor is needed to keep that NUL in the input.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\r\nb", "a\nb\n"},
      {"a\nb", "a\nb\n"},
      {"\r\n\r\n", "\n\n"},
      {"a\rb\r\n", "a\rb\n"},
      {"<a>\xd6\xd0</a>\r\n", "<a>\xd6\xd0</a>\n"},
      {std::string("ab\0cd\r\nef", 9), "ab\nef\n"},
  };
  for (const auto& [onDisk, expected] : cases) {
    Text path = PathOf("read.xml");
    WriteBytes(path, onDisk);
    // On failure, shows the on-disk bytes of the row that failed, since every row reuses the same
    // path.
    EXPECT_EQ(ReadTextFile(path), Text(expected)) << testing::PrintToString(Text(onDisk));
  }
}

TEST_F(TextFileTest, ReadingMissingFileReportsPath) {
  RecordingStatus status;
  Text path = PathOf("missing.xml");
  // Exactly one status message appears, with the path directly after the colon and no space.
  EXPECT_EQ(ReadTextFile(path, &status), Text());
  ASSERT_EQ(status.texts.size(), 1u);
  EXPECT_EQ(status.texts[0], "error reading file:" + path);
  // No status window is passed here, so this only checks that a directory yields empty text.
  EXPECT_EQ(ReadTextFile(PathOf("")), Text());  // a directory cannot be read as text
}

TEST_F(TextFileTest, SavingWritesCarriageReturnLineFeed) {
  Text path = PathOf("save.xml");
  // Each LF is written as CR LF, and no line end is added after the last line.
  ASSERT_TRUE(SaveTextFile(path, "<a>\n  x\n</a>"));
  EXPECT_EQ(ReadBytes(path), "<a>\r\n  x\r\n</a>");
  // Reading it back restores LF and appends the final LF that ReadTextFile always adds.
  // ReadXmlValue then sees the content between <a> and </a> with LF endings.
  EXPECT_EQ(ReadTextFile(path), Text("<a>\n  x\n</a>\n"));
  EXPECT_EQ(ReadXmlValue(path, "a", "", "", ""), Text("\n  x\n"));
}

TEST_F(TextFileTest, SavingReplacesWholeFileAndKeepsItsPermissions) {
  Text path = PathOf("users.xml");
  // The old content is longer than "new", so finding exactly "new" afterwards shows the file was
  // replaced, not overwritten in place.
  WriteBytes(path, "a much longer old content that must not survive");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(SaveTextFile(path, "new"));
  EXPECT_EQ(ReadBytes(path), "new");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The 0640 mode set before the save must still hold after it.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"users.xml"});  // no temporary left behind
}

TEST_F(TextFileTest, SavingIntoMissingDirectoryReportsPath) {
  RecordingStatus status;
  Text path = PathOf("no/such/dir.xml");
  EXPECT_FALSE(SaveTextFile(path, "x", &status));
  ASSERT_EQ(status.texts.size(), 1u);
  // The save message has no colon, unlike the read message, and the path follows the words
  // directly.
  EXPECT_EQ(status.texts[0], "error in saving file" + path);
  EXPECT_FALSE(SaveTextFile(path, "x"));  // without a status window nothing is shown
}

TEST_F(TextFileTest, FailedWriteLeavesOldFileWhole) {
  Text path = PathOf("catalogue.xml");
  WriteBytes(path, "old content");
  // A file size limit makes the write fail part-way, as a full disk would.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
  // makes the write fail with an error instead, so SaveTextFile can report it.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  RecordingStatus status;
  // At 100000 bytes, the text is far beyond the 4096-byte limit.
  bool saved = SaveTextFile(path, Text(std::string(100000, 'x')), &status);
  // The limit and the signal handler are restored before any check, so a failing ASSERT cannot
  // leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadBytes(path), "old content");
  ASSERT_EQ(status.texts.size(), 1u);
  EXPECT_EQ(status.texts[0], "error in saving file" + path);
  // Only the original file remains: the part-written data went nowhere visible.
  EXPECT_EQ(Entries(), std::vector<std::string>{"catalogue.xml"});
}

TEST_F(TextFileTest, ReadXmlValueOfMissingFileIsEmpty) {
  // A missing file yields empty text even when no status window is given.
  EXPECT_EQ(ReadXmlValue(PathOf("missing.xml"), "a", "", "", ""), Text());
}

}  // namespace
}  // namespace zorva
