// The main frame opening the lesson window after the sign-in, and closing
// it, with the sample catalogue from a real zorva-server.
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "app/message_form.h"
#include "core/cp936.h"
#include "core/pending_file.h"
#include "lessons/catalogue_tree.h"
#include "lessons/learner_progress.h"
#include "lessons/lesson_form.h"
#include "lessons_test_env.h"
#include "platform/program_values.h"

namespace zorva {
namespace {

// A lesson window whose window cannot be made.
class UncreatableLessonForm : public lesson_form {
 public:
  // Create reports failure, so the frame gets a lesson object whose window never exists, which is
  // the "no window" case below.
  bool Create(QWidget*, Learner&) override { return false; }
};

// Fixture for the main frame on top of the sample server, with a fresh temporary working directory
// for each test.
class MainFrameLessonTest : public test::SampleServerTest {
 protected:
  void SetUp() override {
    SampleServerTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    // Learner files, such as progress.txt under learners/<name>, are then read from and written to
    // the temporary directory, so no test sees another's history.
    SetWorkingDirectory(Text(m_dir.path().toStdString()));
  }

  QTemporaryDir m_dir;
};

TEST_F(MainFrameLessonTest, LessonWindowOpensWhileTheLoadingMessageIsUp) {
  bool loadingShown = false;
  CMainFrame* self = nullptr;
  // The second argument is the lesson window factory. It checks the loading message at the moment
  // the frame asks for the window.
  CMainFrame frame([] { return 1; },
                   [&] {
                     loadingShown = self->LoadingMessage() && self->LoadingMessage()->isVisible();
                     return new lesson_form;
                   });
  // self is set after construction but before Create. The lambda dereferences it without a null
  // check, so the factory must only run inside Create.
  self = &frame;
  ASSERT_TRUE(frame.Create());
  EXPECT_TRUE(loadingShown);
  EXPECT_FALSE(frame.LoadingMessage()->isVisible());

  lesson_form* form = frame.LessonForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  // The form is parented to the frame but is its own top-level window.
  EXPECT_EQ(form->parentWidget(), &frame);
  EXPECT_TRUE(form->isWindow());
  EXPECT_EQ(form->Entries().Count(), SampleLessonCount());
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(MainFrameLessonTest, CloseHidesAndThenDeletesTheLessonWindow) {
  CMainFrame frame([] { return 1; });
  ASSERT_TRUE(frame.Create());
  frame.show();
  QPointer<lesson_form> form = frame.LessonForm();
  ASSERT_FALSE(form.isNull());
  frame.close();
  // This holds whether the form is already gone or only hidden.
  EXPECT_FALSE(form && form->isVisible());
  // Runs the pending deleteLater requests, so the QPointer goes null only if the form was really
  // deleted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(frame.LessonForm(), nullptr);
}

// The frame is closed from the form's own signal handler. The form must survive until the handler
// returns, so deletion has to be deferred.
TEST_F(MainFrameLessonTest, FrameClosedFromInsideALessonWindowHandlerKeepsTheWindowUntilItReturns) {
  CMainFrame frame([] { return 1; });
  ASSERT_TRUE(frame.Create());
  QPointer<lesson_form> form = frame.LessonForm();
  // MatchRecursive searches every branch. MatchExactly needs the title to appear exactly once in
  // the sample catalogue.
  const QList<QTreeWidgetItem*> lesson = form->Tree()->findItems(
      QStringLiteral("十以内的加法"), Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(lesson.size(), 1);
  // The lesson is made current so that the play click has a lesson to request.
  form->Tree()->setCurrentItem(lesson[0]);
  bool aliveInHandler = false;
  QObject::connect(form.data(), &lesson_form::playRequested, &frame, [&] {
    frame.close();
    aliveInHandler = !form.isNull();
  });
  form->PlayButton()->click();
  EXPECT_TRUE(aliveInHandler);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

TEST_F(MainFrameLessonTest, WindowGoneThroughItsOwnCloseButtonLeavesNoDanglingReference) {
  CMainFrame frame([] { return 1; });
  ASSERT_TRUE(frame.Create());
  // The form is closed by its own button rather than by the frame. The frame's pointer must still
  // read null once the deletion has run.
  frame.LessonForm()->CloseButton()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(frame.LessonForm(), nullptr);
  frame.close();
}

TEST_F(MainFrameLessonTest, FailureToMakeTheWindowIsReportedAndTheFrameGoesOn) {
  struct Failure {
    const char* name;
    CMainFrame::LessonFormFactory make;
    const char* message;
    bool objectKept;
  };
  // The two ways the factory can fail. A null object leaves the frame nothing to keep. An object
  // whose Create fails is kept, hidden.
  for (const Failure& failure :
       {Failure{"no object", [] { return nullptr; }, "Error Creating Dialog Object", false},
        Failure{"no window", [] { return new UncreatableLessonForm; }, "Error creating Dialog",
                true}}) {
    SCOPED_TRACE(failure.name);
    // m_messages belongs to the fixture and is shared by both iterations, so it is cleared for
    // each case.
    m_messages.clear();
    CMainFrame frame([] { return 1; }, failure.make);
    ASSERT_TRUE(frame.Create());
    // Exactly one message is reported for each failure, and Create still returns true.
    EXPECT_EQ(m_messages, std::vector<std::string>{failure.message});
    EXPECT_FALSE(frame.LoadingMessage()->isVisible());
    EXPECT_EQ(frame.LessonForm() != nullptr, failure.objectKept);
    if (frame.LessonForm()) {
      EXPECT_FALSE(frame.LessonForm()->isVisible());
    }
    frame.close();
  }
}

// The learner's place: the lesson left last waits selected with its
// branches open, and "最近学习的课程" lists the lessons newest first with the
// page reached; choosing one plays it as "播放" would, question included. A
// lesson gone from the catalogue shows but cannot be chosen; a learner with
// no history finds nothing selected and one disabled "（没有）".
TEST_F(MainFrameLessonTest, RecentLessonsAndTheLessonLeftLast) {
  s_server->AddUser("ann", "secret");
  MutableSignedIn() = SignInValues{"ann", "secret", "ok", "normal"};
  // Emitting aboutToShow lets the menu fill itself, as it would before opening. Each item is then
  // recorded as its text and enabled flag.
  const auto texts = [](QMenu* menu) {
    emit menu->aboutToShow();
    std::vector<std::pair<std::string, bool>> items;
    for (QAction* item : menu->actions())
      items.emplace_back(item->text().toStdString(), item->isEnabled());
    return items;
  };
  {
    // This frame is scoped so it is destroyed before the progress file is written, and it shows
    // the state with no history.
    CMainFrame frame([] { return 1; });
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.LessonForm()->Tree()->currentItem(), nullptr);
    EXPECT_EQ(texts(frame.RecentLessonsMenu()),
              (std::vector<std::pair<std::string, bool>>{{"（没有）", false}}));
  }
  const std::string folder = m_dir.path().toStdString() + "/learners/ann";
  // Each record holds a folder, a title, the page reached and an ended flag. "gone" is not in the
  // catalogue, so its menu item is disabled.
  std::vector<LessonRecord> lessons = {{"shuxue_jiafa", FromUtf8("十以内的加法"), 3, false},
                                       {"gone", FromUtf8("旧课"), 2, false},
                                       {"shuxue_jianfa", FromUtf8("十以内的减法"), 2, true}};
  // The file is written with owner-only read/write permissions (0600) where the frame reads the
  // learner's progress.
  ASSERT_TRUE(WriteFileWhole(folder + "/progress.txt", ComposeProgress(lessons),
                             PendingFile::Mode::Exactly(0600)));
  CMainFrame frame([] { return 1; });
  ASSERT_TRUE(frame.Create());
  QTreeWidgetItem* selected = frame.LessonForm()->Tree()->currentItem();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->text(0), QStringLiteral("十以内的加法"));
  // Every ancestor of the selected lesson must be expanded, up to the root.
  for (QTreeWidgetItem* branch = selected->parent(); branch; branch = branch->parent()) {
    EXPECT_TRUE(branch->isExpanded());
  }
  EXPECT_EQ(texts(frame.RecentLessonsMenu()),
            (std::vector<std::pair<std::string, bool>>{{"十以内的加法（第3页）", true},
                                                       {"旧课（第2页）", false},
                                                       {"十以内的减法（第2页）", true}}));
  // Item 2 is the ended subtraction lesson, so it starts at page 1 without a question.
  frame.RecentLessonsMenu()->actions().at(2)->trigger();  // ended: no question
  EXPECT_TRUE(m_messages.empty());
  EXPECT_EQ(frame.LessonForm()->Tree()->currentItem()->text(0), QStringLiteral("十以内的减法"));
  frame.RecentLessonsMenu()->actions().at(0)->trigger();
  EXPECT_EQ(m_messages, std::vector<std::string>{"上次学到第3页，是否从第3页继续？"});
  EXPECT_EQ(frame.LessonForm()->Tree()->currentItem()->text(0), QStringLiteral("十以内的加法"));
  // Page 3 is stored one-based. The page index is zero-based, so a "yes" answer sets index 2.
  EXPECT_EQ(frame.LessonForm()->Playback()->State().m_nPageIndex, 2);  // Yes: page 3 next
}

}  // namespace
}  // namespace zorva
