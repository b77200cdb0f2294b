// Qt's own texts in Chinese: the standard buttons of the message boxes the
// program shows, with Qt's catalogue from the installed translations.
#include "platform/qt_translations.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

namespace zorva {
namespace {

QApplication& App() { return test::TestApp("qt_translations_test"); }

// The text a button shows, without the access letter's marks.
QString Shown(const QAbstractButton* button) {
  QString text = button->text();
  return text.remove(u'&');
}

struct ButtonCase {
  const char* name;
  QMessageBox::StandardButton button;
  const char16_t* text;
};

class QtTranslationsTest : public ::testing::TestWithParam<ButtonCase> {
 protected:
  static void SetUpTestSuite() {
    App();
    ASSERT_TRUE(InstallQtTranslations()) << "Qt's zh_CN catalogue is not installed";
  }
};

TEST_P(QtTranslationsTest, MessageBoxStandardButtonIsChinese) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("zorva"), QStringLiteral("消息"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
  const QAbstractButton* button = box.button(GetParam().button);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(Shown(button).startsWith(QString::fromUtf16(GetParam().text)))
      << Shown(button).toStdString();
  // The program's own texts are left alone.
  EXPECT_EQ(box.windowTitle(), QStringLiteral("zorva"));
  EXPECT_EQ(box.text(), QStringLiteral("消息"));
}

INSTANTIATE_TEST_SUITE_P(Buttons, QtTranslationsTest,
                         ::testing::Values(ButtonCase{"Yes", QMessageBox::Yes, u"是"},
                                           ButtonCase{"No", QMessageBox::No, u"否"},
                                           ButtonCase{"Ok", QMessageBox::Ok, u"确定"},
                                           ButtonCase{"Cancel", QMessageBox::Cancel, u"取消"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorva
