/*
 * Checks that the parent settings form writes the chosen daily limit and one grant of extra
 * minutes for one learner into the parent settings file, and leaves the other learner at the
 * default limit. The form's controls are found by type: one check box, two radio buttons and four
 * spin boxes. A manual clock fixes the day the extra minutes count for. Clearing the check box and
 * saving again removes the limit but keeps the minutes already given.
 */
#include "family/parent_settings_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>

#include <filesystem>

#include "family/family_files.h"
#include "family/family_test_env.h"
#include "family/parent_settings.h"
#include "platform/program_values.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

// A day number; times 86400 it gives the second count the clock starts from, here plus nine hours.
constexpr int64_t kMonday = 20514;

TEST(ParentSettingsWindow, SavesTheLimitAndGivesFifteenMinutes) {
  test::TestApp("family_tests");
  const test::TempDir tempDir("zorva-family");
  const fs::path dir = tempDir.path();
  SetWorkingDirectory(dir.string());
  fs::create_directories(dir / "learners" / "li");
  fs::create_directories(dir / "learners" / "zhang");
  test::ManualClock clock(kMonday * 86400 + 9 * 3600);
  parent_settings_form form("zhang", clock);

  auto* limited = form.findChild<QCheckBox*>();
  ASSERT_NE(limited, nullptr);
  // No settings file exists yet, so the learner starts without a limit.
  EXPECT_FALSE(limited->isChecked());
  limited->setChecked(true);
  const QList<QRadioButton*> how = form.findChildren<QRadioButton*>();
  ASSERT_EQ(how.size(), 2);
  how[1]->setChecked(true);  // apart
  const QList<QSpinBox*> minutes = form.findChildren<QSpinBox*>();
  ASSERT_EQ(minutes.size(), 4);
  const int values[] = {30, 90, 10, 0};
  // The spin boxes are filled in the order findChildren returns them, which matches the order of
  // the DailyLimit fields checked below.
  for (int i = 0; i < 4; ++i) minutes[i]->setValue(values[i]);
  ASSERT_TRUE(form.Save());
  ASSERT_TRUE(form.GiveExtraMinutes());

  const ParentSettings saved = ReadParentSettings(ParentSettingsPath().str());
  // With the second radio button chosen, the first DailyLimit field is false.
  EXPECT_EQ(saved.LimitOf("zhang"), (DailyLimit{false, 30, 90, 10, 0}));
  EXPECT_EQ(saved.LimitOf("li"), DailyLimit{});
  // One grant, counted on the day the clock shows.
  EXPECT_EQ(saved.ExtraMinutes("zhang", kMonday), kExtraMinutes);
  // The parent folder is open to its owner only: read, write and search.
  EXPECT_EQ(fs::status(dir / "parent").permissions() & fs::perms::all, fs::perms::owner_all);

  // Cleared, the learner has no limit any more; the minutes given stay.
  limited->setChecked(false);
  ASSERT_TRUE(form.Save());
  const ParentSettings cleared = ReadParentSettings(ParentSettingsPath().str());
  EXPECT_FALSE(cleared.LimitOf("zhang").IsSet());
  EXPECT_EQ(cleared.ExtraMinutes("zhang", kMonday), kExtraMinutes);
}

}  // namespace
}  // namespace zorva
