// The player page's messages as the program reads them: the page runs what
// a movie may have touched, so only the messages it sends, with their own
// fields of their own kinds, get through.
#include "player/page_message.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "player/movie_storage.h"

namespace zorva {
namespace {

// One case: its name becomes the generated test's name, its JSON text is read as a page message,
// and accepted says whether ReadPageMessage must give a value.
struct Row {
  const char* name;
  const char* json;
  bool accepted;
};

class PageMessages : public ::testing::TestWithParam<Row> {};

TEST_P(PageMessages, OnlyThePagesOwnMessagesGetThrough) {
  // Text that does not parse to a JSON object gives an empty object here, which has no type and so
  // must be refused like NoType.
  const QJsonObject message = QJsonDocument::fromJson(GetParam().json).object();
  EXPECT_EQ(ReadPageMessage(message).has_value(), GetParam().accepted) << GetParam().json;
}

// Each kind passes only with exactly its own fields. It is refused with an extra field, a missing
// one, a field of the wrong JSON kind (a number value, a text movie, a number for playing, a null
// frame), or a movie that is negative, fractional or beyond integer range. An empty value passes
// while an empty key does not.
const Row kRows[] = {
    {"Ready", R"({"type":"ready"})", true},
    {"ReadyWithMore", R"({"type":"ready","url":"http://x/"})", false},
    {"Stored", R"({"type":"stored","key":"k","value":"v"})", true},
    {"StoredEmptyValue", R"({"type":"stored","key":"k","value":""})", true},
    {"StoredEmptyKey", R"({"type":"stored","key":"","value":"v"})", false},
    {"StoredNumberValue", R"({"type":"stored","key":"k","value":3})", false},
    {"StoredNoValue", R"({"type":"stored","key":"k"})", false},
    {"Removed", R"({"type":"removed","key":"k"})", true},
    {"RemovedWithValue", R"({"type":"removed","key":"k","value":"v"})", false},
    {"Cleared", R"({"type":"cleared"})", true},
    {"Shown", R"({"type":"shown","movie":3,"command":2})", true},
    {"ShownNegative", R"({"type":"shown","movie":-1,"command":2})", false},
    {"ShownFraction", R"({"type":"shown","movie":1.5,"command":2})", false},
    {"ShownHuge", R"({"type":"shown","movie":1e300,"command":2})", false},
    {"ShownText", R"({"type":"shown","movie":"3","command":2})", false},
    {"Report", R"({"type":"report","movie":3,"command":2,"frame":4,"total":12,"playing":true})",
     true},
    {"ReportPlayingNumber",
     R"({"type":"report","movie":3,"command":2,"frame":4,"total":12,"playing":1})", false},
    {"ReportNoFrame", R"({"type":"report","movie":3,"command":2,"total":12,"playing":true})",
     false},
    {"ReportNullFrame",
     R"({"type":"report","movie":3,"command":2,"frame":null,"total":12,"playing":true})", false},
    {"Failed", R"({"type":"failed","movie":3,"why":"no movie"})", true},
    {"Unknown", R"({"type":"navigate","url":"http://x/"})", false},
    {"NoType", R"({"key":"k","value":"v"})", false},
    {"TypeNotText", R"({"type":7})", false},
};

// Names each instance after its row, so row names must stay unique and be valid test names.
INSTANTIATE_TEST_SUITE_P(Rows, PageMessages, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A key one past kLongestItemKey or a value one past MovieStorage::kLargest refuses the whole
// message, while an overlong failure reason is cut down instead.
TEST(PageMessageBounds, KeysValuesAndReasonsAreBounded) {
  const QString longKey(kLongestItemKey + 1, 'k');
  EXPECT_FALSE(ReadPageMessage({{"type", "stored"}, {"key", longKey}, {"value", "v"}}));
  EXPECT_FALSE(ReadPageMessage({{"type", "removed"}, {"key", longKey}}));
  EXPECT_FALSE(ReadPageMessage(
      {{"type", "stored"}, {"key", "k"}, {"value", QString(MovieStorage::kLargest + 1, 'v')}}));
  const auto failed =
      ReadPageMessage({{"type", "failed"}, {"movie", 1}, {"why", QString(10000, 'w')}});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->why.size(), kLongestWhy);
}

TEST(PageMessageBudget, ABurstThenASteadyRate) {
  PageMessageBudget budget;
  int taken = 0;
  // Every call reads the same clock, 1000 ms, so only the burst passes; a passing Take adds 1 to
  // taken.
  for (int i = 0; i < 3 * PageMessageBudget::kBurst; ++i) taken += budget.Take(1000);
  EXPECT_EQ(taken, PageMessageBudget::kBurst);
  // TakeDropped gives the refusals since its last call and starts again from zero, as the second
  // call shows.
  EXPECT_EQ(budget.TakeDropped(), 2 * PageMessageBudget::kBurst);
  EXPECT_EQ(budget.TakeDropped(), 0);
  // Half a second later, half a second's worth.
  taken = 0;
  // From 1000 to 1500 ms the budget refills at kPerSecond a second, so half of kPerSecond pass;
  // the burst left nothing over to add.
  for (int i = 0; i < PageMessageBudget::kPerSecond; ++i) taken += budget.Take(1500);
  EXPECT_EQ(taken, PageMessageBudget::kPerSecond / 2);
  // A clock that goes back gives nothing back.
  EXPECT_FALSE(budget.Take(500));
}

}  // namespace
}  // namespace zorva
