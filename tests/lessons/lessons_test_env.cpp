/*
 * Builds the shared test scaffolding for the lesson tests: a once-created application with the
 * player environment prepared, a sample server kept for the whole suite, and per-test wiring of
 * the server address and a recording message-box handler. LessonWindowTest layers on top: the base
 * SetUp must run first so the server address is set before the user is added, signed in and the
 * form is created. The form owns a manual timer that the test drives, and TearDown undoes the
 * steps in reverse.
 */
#include "lessons_test_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <iterator>

#include "core/cp936.h"
#include "lessons/catalogue_tree.h"
#include "lessons/learner.h"
#include "lessons/lesson_form.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/program_values.h"
#include "platform/quit.h"
#include "player/web_engine.h"
#include "support/test_app.h"

namespace zorva::test {

void EnsureApplication() {
  // The main frame shows the announcement page after the sign-in: the web
  // engine is prepared before the application, as the program does.
  TestApp("lessons_tests", {.before =
                                [] {
                                  // Set inside the before hook so the variable is already in the
                                  // environment when the web engine is prepared.
                                  qputenv("ZORVA_PLAYER", "timeline");
                                  PrepareWebEngine();
                                },
                            .after = InstallQtMessagePump});
}

ServerProcess* SampleServerTest::s_server = nullptr;

int SampleServerTest::SampleLessonCount() {
  std::ifstream in(s_server->ContentDir() + "/lesson/lesson_list.xml", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Counts raw "<lesson " substrings without parsing XML; a missing file reads as empty and yields
  // 0.
  int count = 0;
  for (size_t at = text.find("<lesson "); at != std::string::npos;
       at = text.find("<lesson ", at + 1))
    ++count;
  return count;
}

void SampleServerTest::SetUpTestSuite() { s_server = new ServerProcess(); }

void SampleServerTest::TearDownTestSuite() {
  delete s_server;
  s_server = nullptr;
}

void SampleServerTest::SetUp() {
  EnsureApplication();
  SetServerBaseAddress(Text(s_server->BaseUrl()));
  // Each box is answered true and its text is kept in UTF-8 for later assertions.
  SetMessageBoxHandler([this](MessageBoxStyle, const Text& text, const Text&) {
    m_messages.push_back(ToUtf8(text));
    return true;
  });
}

void SampleServerTest::TearDown() {
  // Cleared because the handler captures this fixture, which dies after the test.
  SetMessageBoxHandler({});
  SetServerBaseAddress(Text());
}

InnerWidget::InnerWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
void InnerWidget::mousePressEvent(QMouseEvent* e) { presses.push_back(e->button()); }
void InnerWidget::mouseReleaseEvent(QMouseEvent* e) { releases.push_back(e->button()); }
void InnerWidget::contextMenuEvent(QContextMenuEvent*) { ++contextMenus; }
void InnerWidget::keyPressEvent(QKeyEvent* e) { keys.push_back(e->key()); }

void LessonWindowTest::SetUp() {
  SampleServerTest::SetUp();
  s_server->AddUser("ann", "secret");  // a second call only fails
  MutableSignedIn() = SignInValues{"ann", "secret", "ok", "normal"};
  auto timer = std::make_unique<ManualIntervalTimer>();
  // The raw pointer is taken before the move; the form owns the timer from here on.
  m_timer = timer.get();
  m_owner = std::make_unique<QWidget>();
  m_learner = Learner::Open("ann");
  m_form = new lesson_form(std::move(timer));
  ASSERT_TRUE(m_form->Create(m_owner.get(), *m_learner));
  m_form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form));
}

void LessonWindowTest::TearDown() {
  delete m_form;
  MutableSignedIn() = SignInValues{};
  SampleServerTest::TearDown();
}

QTreeWidgetItem* LessonWindowTest::Item(const char* utf8) const {
  const QList<QTreeWidgetItem*> found =
      m_form->Tree()->findItems(QString::fromUtf8(utf8), Qt::MatchExactly | Qt::MatchRecursive);
  // Zero or several matches both give nullptr.
  return found.size() == 1 ? found[0] : nullptr;
}

bool LessonWindowTest::TicksUntilTitle(const char* utf8, int limit) {
  const QString title = QString::fromUtf8(utf8);
  // Fire, then process events so the form reacts before the check; with limit 3 and the title
  // reached after the second tick, it fires twice and returns true.
  for (int tick = 0; tick < limit && m_form->windowTitle() != title; ++tick) {
    m_timer->Fire();
    QApplication::processEvents();
  }
  return m_form->windowTitle() == title;
}

}  // namespace zorva::test
