/*
 * Checks the text format of the learning record. ComposeRecord writes a header line, a "last"
 * line, and then day, done and program lines. ParseRecord reads them back exactly, or refuses any
 * file that differs from what ComposeRecord would write. Older entries are folded into a summary
 * so the file stays under a size cap, and writing a summary again gives the same bytes. A last
 * test pins the date helpers, which count days from the epoch.
 */
#include "family/learning_record.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp936.h"

namespace zorva {
namespace {

// Dereferences the parsed date, so only valid dates belong here.
int64_t Day(const char* date) { return *ParseDate(date); }

LearningRecord Sample(const Text& title) {
  LearningRecord record;
  record.lastDay = Day("2026-03-03");
  // The "last" line shows this value: the day count times 86400, plus 3600.
  record.lastActivity = record.lastDay * 86400 + 3600;
  record.lastWhat = title;
  // The eight numbers of a day follow the order they take on a "day" line.
  record.days = {{Day("2026-03-02"), 600, 0, 1, 1, 12, 0, 0},
                 {Day("2026-03-03"), 30, 200, 2, 0, 3, 1, 20}};
  record.finished = {{Day("2026-03-02"), title}};
  record.programs = {{Day("2026-03-03"), 200, "game.exe"}};
  return record;
}

TEST(RecordFormat, WritesTheDocumentedLines) {
  // Titles and names follow a colon and escape the space, colon and percent sign as %XX, so
  // "Lesson 1: 100%" becomes "Lesson%201%3A%20100%25" and stays one field.
  EXPECT_EQ(ComposeRecord(Sample("Lesson 1: 100%")),
            "zorva-record 1\n"
            "last 2026-03-03 1772499600 :Lesson%201%3A%20100%25\n"
            "day 2026-03-02 600 0 1 1 12 0 0\n"
            "day 2026-03-03 30 200 2 0 3 1 20\n"
            "done 2026-03-02 :Lesson%201%3A%20100%25\n"
            "program 2026-03-03 200 :game.exe\n");
}

TEST(RecordFormat, ReadsBackWhatItWrote) {
  // The round trip covers non-ASCII text, a space and a colon in one title, and an empty record
  // too.
  const LearningRecord record = Sample(FromUtf8("认识 声母:第1课"));
  const auto read = ParseRecord(ComposeRecord(record));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, record);
  const auto fresh = ParseRecord(ComposeRecord(LearningRecord{}));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(*fresh, LearningRecord{});
}

TEST(RecordFormat, OlderDaysAreSummedUpAndTheFileStaysSmall) {
  LearningRecord record;
  const int64_t first = Day("2024-01-01");
  for (int64_t i = 0; i < 500; ++i) {
    record.days.push_back({first + i, 60, 30, 1, 1, 2, 1, 10});
    // A name longer than kLongestName is shortened to exactly kLongestName.
    record.finished.push_back({first + i, Text(std::string(kLongestName + 50, 'x'))});
    record.finished.push_back({first + i, "short"});
    record.programs.push_back({first + i, 30, "p"});
    // A name made only of '%' escapes every byte, so it takes the most room the size cap has to
    // allow for.
    record.programs.push_back({first + i, 30, Text(std::string(kLongestName, '%'))});
  }
  record.lastDay = first + 499;
  const std::string file = ComposeRecord(record);
  EXPECT_LE(file.size(), kLargestRecordFile);
  const auto read = ParseRecord(file);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->days.size(), kMostDaysKept);
  // Of 500 days, the oldest 100 are summed into "earlier", leaving kMostDaysKept. The summary
  // spans the first through the 100th day, with 100 × 60 = 6000 and 100 × 30 = 3000 seconds.
  EXPECT_EQ(read->days.front().day, first + 100);
  EXPECT_EQ(read->earlier, (EarlierDays{first, first + 99, 6000, 3000, 100, 200}));
  EXPECT_EQ(read->finished.size(), kMostFinishedKept);
  // The newest entries are the ones kept, so the last pushed title, "short", is last.
  EXPECT_EQ(read->finished.back().title, "short");
  EXPECT_EQ(read->finished[kMostFinishedKept - 2].title.GetLength(), kLongestName);
  EXPECT_EQ(read->programs.size(), kMostProgramRunsKept);
  // A summed-up record is written the same again.
  EXPECT_EQ(ComposeRecord(*read), file);
}

struct Damaged {
  const char* name;
  std::string file;
};
void PrintTo(const Damaged& d, std::ostream* os) { *os << d.name; }

class RecordFormatRefuses : public ::testing::TestWithParam<Damaged> {};

TEST_P(RecordFormatRefuses, AFileNotAsWritten) {
  EXPECT_FALSE(ParseRecord(GetParam().file).has_value()) << GetParam().file;
}

// The smallest accepted record, a header and a last line; most damaged cases append one bad line
// to it.
const std::string kGood = "zorva-record 1\nlast 2026-03-03 1772499600 :a\n";

// The rules these cases pin: the header must name version 1 and a last line must follow. Every
// line ends in LF, with no CR. Dates must be real calendar dates. Numbers are plain decimals, with
// no sign or leading zero, kept within a bound. A day line has exactly seven numbers separated by
// single blanks. Days must rise strictly and not pass the last day. Line kinds come in a fixed
// order and unknown ones are refused. Escapes must be complete, needed, and never NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordFormatRefuses,
    ::testing::Values(
        Damaged{"empty", ""}, Damaged{"other_header", "zorva-record 2\n"},
        Damaged{"no_last_line", "zorva-record 1\n"},
        Damaged{"cut_short", kGood.substr(0, kGood.size() - 1)},
        Damaged{"impossible_date", "zorva-record 1\nlast 2026-02-30 0 :a\n"},
        Damaged{"leading_zero", kGood + "day 2026-03-02 060 0 0 0 0 0 0\n"},
        Damaged{"negative", kGood + "day 2026-03-02 -1 0 0 0 0 0 0\n"},
        Damaged{"too_few_fields", kGood + "day 2026-03-02 1 0 0 0 0 0\n"},
        Damaged{"two_blanks", kGood + "day 2026-03-02  1 0 0 0 0 0 0\n"},
        Damaged{"day_after_last_day", kGood + "day 2026-03-04 1 0 0 0 0 0 0\n"},
        Damaged{"days_out_of_order",
                kGood + "day 2026-03-02 1 0 0 0 0 0 0\nday 2026-03-01 1 0 0 0 0 0 0\n"},
        Damaged{"day_twice",
                kGood + "day 2026-03-02 1 0 0 0 0 0 0\nday 2026-03-02 1 0 0 0 0 0 0\n"},
        Damaged{"huge_number", kGood + "day 2026-03-02 99999999999 0 0 0 0 0 0\n"},
        Damaged{"lines_out_of_order", kGood + "done 2026-03-02 :a\nday 2026-03-02 1 0 0 0 0 0 0\n"},
        Damaged{"unneeded_escape", kGood + "done 2026-03-02 :%41\n"},
        Damaged{"escaped_nul", kGood + "done 2026-03-02 :%00\n"},
        Damaged{"half_escape", kGood + "done 2026-03-02 :a%4\n"},
        Damaged{"unknown_line", kGood + "week 2026-03-02\n"},
        Damaged{"carriage_return", "zorva-record 1\r\nlast 2026-03-03 0 :a\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Day 0 is the epoch's first day, and a leap day parses only in a leap year. Weekday counts Monday
// as 0 through Sunday as 6.
TEST(RecordDates, CountFromTheEpochInTheCalendar) {
  EXPECT_EQ(DateText(0), "1970-01-01");
  EXPECT_EQ(*ParseDate("2024-02-29"), 19782);
  EXPECT_EQ(DateText(19782), "2024-02-29");
  EXPECT_FALSE(ParseDate("2023-02-29").has_value());
  EXPECT_EQ(Weekday(*ParseDate("2026-03-02")), 0);  // a Monday
  EXPECT_EQ(Weekday(*ParseDate("2026-03-08")), 6);
}

}  // namespace
}  // namespace zorva
