// The store's two record files: what they accept writes back the same, and
// anything else (a cut file, a path that leaves the store, a bad hash) is
// refused as a whole.

#include "store/store_records.h"

#include <gtest/gtest.h>

namespace zorva {
namespace {

// Sixty-four characters, the length of a SHA-256 digest in hex; the ShortHash case below shows
// that a three-character hash makes the whole manifest refused.
const std::string kSha(64, 'a');

// The manifest's fields carry what plain text finds hard: Chinese names, a quoted etag with a
// space, a percent-escaped URL, and a third file whose etag, date and URL are "-", "%" and a
// newline, which must read back as themselves.
StoreManifest SampleManifest() {
  StoreManifest manifest;
  manifest.files.push_back(KeptFile{"lesson/pinyin/pages.xml", 120, kSha, "", "", ""});
  manifest.files.push_back(KeptFile{"lesson/pinyin/第一页.swf", 2048, kSha, "\"a b\"",
                                    "Sun, 06 Nov 1994 08:49:37 GMT",
                                    "http://h/lesson/pinyin/0010/%B5%DA.swf"});
  manifest.files.push_back(KeptFile{"lesson/pinyin/-", 1, kSha, "-", "%", "\n"});
  manifest.lessons.push_back(
      KeptLesson{"pinyin", "声母 一", {"lesson/pinyin/pages.xml", "lesson/pinyin/第一页.swf"}});
  return manifest;
}

// Writing the read manifest again and comparing it with the first text catches any field the
// reader drops or changes, not only those the checks below name.
TEST(StoreManifest, WritesBackWhatItReads) {
  const std::string text = WriteManifest(SampleManifest());
  auto read = ReadManifest(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(WriteManifest(*read), text);
  EXPECT_EQ(read->files[2].etag, "-");
  EXPECT_EQ(read->files[2].url, "\n");
  EXPECT_EQ(read->Lesson("pinyin")->title, "声母 一");
}

// The jobs cover a failed job with a message, a CRLF page list, one kept file and one file left at
// its defaults, and then a paused job with no files; the next id of 8 sits above both job ids.
TEST(StoreQueue, WritesBackWhatItReads) {
  QueueRecord queue;
  queue.nextId = 8;
  queue.jobs.push_back(
      QueuedJob{3,
                JobState::Failed,
                "pinyin",
                "声母",
                "磁盘空间不足。",
                "<pages>\r\n</pages>",
                {QueuedFile{"lesson/pinyin/a.swf", "http://h/a.swf", "\"t\"", "", 99, true},
                 QueuedFile{"lesson/pinyin/b.swf", "http://h/b.swf"}}});
  queue.jobs.push_back(QueuedJob{7, JobState::Paused, "shuxue", "", "", "", {}});
  const std::string text = WriteQueue(queue);
  auto read = ReadQueue(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(WriteQueue(*read), text);
  EXPECT_TRUE(read->jobs[0].files[0].kept);
  EXPECT_EQ(read->jobs[0].pageList, "<pages>\r\n</pages>");
}

// The name becomes the test's own name through the lambda at the end of the instantiation and
// PrintTo, so a failure says which text was refused wrongly.
struct RefusedCase {
  const char* name;
  std::string text;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedManifests : public testing::TestWithParam<RefusedCase> {};

// Every text below must yield nothing at all, not a manifest that holds the lines read before the
// bad one.
TEST_P(RefusedManifests, HoldNothing) { EXPECT_FALSE(ReadManifest(GetParam().text)); }

// A valid header and file line; each refused case changes one thing in them.
const std::string kHead = "zorva-store-manifest 1\n";
const std::string kFile = "file lesson/a/p.swf 5 " + kSha + " - - -\n";

INSTANTIATE_TEST_SUITE_P(
    Records, RefusedManifests,
    testing::Values(RefusedCase{"Empty", ""}, RefusedCase{"OtherHeader", "zorva 1\n" + kFile},
                    RefusedCase{"CutLine", kHead + kFile.substr(0, kFile.size() - 1)},
                    RefusedCase{"PathLeavesTheStore",
                                kHead + "file lesson/../../etc/passwd 5 " + kSha + " - - -\n"},
                    RefusedCase{"AbsolutePath", kHead + "file /etc/passwd 5 " + kSha + " - - -\n"},
                    RefusedCase{"HiddenName", kHead + "file lesson/.x 5 " + kSha + " - - -\n"},
                    RefusedCase{"ShortHash", kHead + "file lesson/a 5 abc - - -\n"},
                    RefusedCase{"NegativeSize", kHead + "file lesson/a -5 " + kSha + " - - -\n"},
                    RefusedCase{"HugeSize", kHead + "file lesson/a 99999999999999999999999 " +
                                                kSha + " - - -\n"},
                    RefusedCase{"BadEscape", kHead + "file lesson/a%G1 5 " + kSha + " - - -\n"},
                    RefusedCase{"CutEscape", kHead + "file lesson/a% 5 " + kSha + " - - -\n"},
                    RefusedCase{"EncodedSlashUp",
                                kHead + "file lesson%2F..%2Fx 5 " + kSha + " - - -\n"},
                    RefusedCase{"TwiceTheSameFile", kHead + kFile + kFile},
                    RefusedCase{"DoubleSpace", kHead + "file lesson/a  5 " + kSha + " - - -\n"},
                    RefusedCase{"UnknownRecord", kHead + "gift x\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// The values run from zero through one GiB to the largest 64-bit number. The refused texts are
// empty, the header alone, a line cut before its newline, a negative or an extra value, two limit
// lines, another version and an unknown key.
TEST(StoreLimit, ReadsWhatItWritesAndNothingElse) {
  for (uint64_t bytes : {uint64_t{0}, uint64_t{1} << 30, ~uint64_t{0}}) {
    EXPECT_EQ(ReadStorageLimit(WriteStorageLimit(bytes)), bytes);
  }
  const std::string head = "zorva-store-limit 1\n";
  for (const std::string& text :
       {std::string(), head, head + "limit 5", head + "limit -5\n", head + "limit 5 6\n",
        head + "limit 5\nlimit 6\n", std::string("zorva-store-limit 2\nlimit 5\n"),
        head + "cap 5\n"}) {
    EXPECT_FALSE(ReadStorageLimit(text)) << text;
  }
}

// The header and the next line alone form a valid empty queue. After that, each refused text
// breaks one rule: a duplicate job id, an unknown state, a part path holding "..", or a kept word
// other than the known ones.
TEST(StoreQueue, RefusesJobsThatDoNotHangTogether) {
  const std::string head = "zorva-store-queue 1\nnext 5\n";
  EXPECT_TRUE(ReadQueue(head));
  EXPECT_FALSE(ReadQueue(head + "part lesson/a http://h - - 0 todo\n"));  // no job before it
  EXPECT_FALSE(ReadQueue(head + "job 5 waiting k - - -\n"));              // id not below next
  EXPECT_FALSE(ReadQueue(head + "job 1 done k - - -\n"));
  EXPECT_FALSE(ReadQueue(head + "job 1 waiting k - - -\njob 1 paused j - - -\n"));
  EXPECT_FALSE(ReadQueue(head + "job 1 waiting k - - -\npart a/../b u - - 0 todo\n"));
  EXPECT_FALSE(ReadQueue(head + "job 1 waiting k - - -\npart a u - - 0 maybe\n"));
}

}  // namespace
}  // namespace zorva
