// The lesson window's keys, its catalogue search and its full-screen player,
// on the real window with the sample catalogue from zorva-server.
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "lessons/catalogue_search.h"
#include "lessons/catalogue_tree.h"
#include "lessons/full_screen_player.h"
#include "lessons/lesson_form.h"
#include "lessons/lesson_keys.h"
#include "lessons_test_env.h"
#include "platform/program_values.h"
#include "player/shockwave_flash.h"

namespace zorva {
namespace {

// ---------------------------------------------------------------- the map

struct MapCase {
  // Used by the instantiation's name lambda as the test's name suffix, so each row's name must be
  // unique and made only of letters, digits and underscores.
  const char* name;
  int key;
  // The whole modifier set is matched, not just whether Ctrl is among them: Ctrl+Shift+Right and
  // Alt+F11 both expect None, while Ctrl+Right from the tree expects NextPage.
  Qt::KeyboardModifiers modifiers;
  // The same key maps differently by where the focus is: Left is PrevPage on a button but None on
  // the tree, the slider, the search field or the movie, which keep the key for themselves.
  KeyFocus focus;
  // Full screen changes some answers: Escape on the movie leaves full screen when this is true and
  // closes the search when it is false, and Ctrl+F finds nothing in full screen.
  bool fullScreen;
  // None means the window takes no action and the key is left to the focused widget.
  KeyAction action;
};

// No setup: the map is checked as a function of its four inputs, without a window.
class KeyMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(KeyMap, MapsEachKeyOnce) {
  const MapCase& c = GetParam();
  // Each row is one call, so the table also shows that each key and focus pair gives exactly one
  // action.
  EXPECT_EQ(MapLessonKey(c.key, c.modifiers, c.focus, c.fullScreen), c.action);
}

// These two constants only shorten the rows below.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

// The lambda at the end turns each row's name into its test's name, so a failing row is reported
// by name rather than by index.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMap,
    ::testing::Values(
        MapCase{"SpacePauses", Qt::Key_Space, kNone, KeyFocus::Tree, false, KeyAction::PauseResume},
        MapCase{"SpaceOnTheSliderPauses", Qt::Key_Space, kNone, KeyFocus::Slider, false,
                KeyAction::PauseResume},
        MapCase{"SpacePressesTheFocusedButton", Qt::Key_Space, kNone, KeyFocus::Button, false,
                KeyAction::None},
        MapCase{"LeftPrevious", Qt::Key_Left, kNone, KeyFocus::Other, false, KeyAction::PrevPage},
        MapCase{"LeftOnAButtonPrevious", Qt::Key_Left, kNone, KeyFocus::Button, false,
                KeyAction::PrevPage},
        MapCase{"PageUpPrevious", Qt::Key_PageUp, kNone, KeyFocus::Other, false,
                KeyAction::PrevPage},
        MapCase{"RightNext", Qt::Key_Right, kNone, KeyFocus::Other, false, KeyAction::NextPage},
        MapCase{"PageDownNext", Qt::Key_PageDown, kNone, KeyFocus::Button, false,
                KeyAction::NextPage},
        MapCase{"TreeKeepsItsArrows", Qt::Key_Left, kNone, KeyFocus::Tree, false, KeyAction::None},
        MapCase{"TreeKeepsPageUp", Qt::Key_PageUp, kNone, KeyFocus::Tree, false, KeyAction::None},
        MapCase{"TreeKeepsPageDown", Qt::Key_PageDown, kNone, KeyFocus::Tree, false,
                KeyAction::None},
        MapCase{"SliderKeepsItsArrows", Qt::Key_Right, kNone, KeyFocus::Slider, false,
                KeyAction::None},
        MapCase{"SliderKeepsEnd", Qt::Key_End, kNone, KeyFocus::Slider, false, KeyAction::None},
        MapCase{"CtrlSpacePausesFromAButton", Qt::Key_Space, kCtrl, KeyFocus::Button, false,
                KeyAction::PauseResume},
        MapCase{"CtrlPageUpPreviousFromTheSearch", Qt::Key_PageUp, kCtrl, KeyFocus::SearchField,
                false, KeyAction::PrevPage},
        MapCase{"CtrlPageDownNextFromTheSlider", Qt::Key_PageDown, kCtrl, KeyFocus::Slider, false,
                KeyAction::NextPage},
        MapCase{"CtrlLeftPreviousFromTheTree", Qt::Key_Left, kCtrl, KeyFocus::Tree, false,
                KeyAction::PrevPage},
        MapCase{"CtrlRightNextFromTheTree", Qt::Key_Right, kCtrl, KeyFocus::Tree, false,
                KeyAction::NextPage},
        MapCase{"CtrlRightMovesByWordsInTheSearch", Qt::Key_Right, kCtrl, KeyFocus::SearchField,
                false, KeyAction::None},
        MapCase{"CtrlSpaceStaysWithTheMovie", Qt::Key_Space, kCtrl, KeyFocus::Movie, false,
                KeyAction::None},
        MapCase{"EnterOnTreePlays", Qt::Key_Return, kNone, KeyFocus::Tree, false, KeyAction::Play},
        MapCase{"KeypadEnterOnTreePlays", Qt::Key_Enter, Qt::KeypadModifier, KeyFocus::Tree, false,
                KeyAction::Play},
        MapCase{"EnterElsewhereIsNotPlay", Qt::Key_Return, kNone, KeyFocus::Other, false,
                KeyAction::None},
        MapCase{"EnterOnAButtonIsNotPlay", Qt::Key_Return, kNone, KeyFocus::Button, false,
                KeyAction::None},
        MapCase{"F11Toggles", Qt::Key_F11, kNone, KeyFocus::Other, false,
                KeyAction::ToggleFullScreen},
        MapCase{"F11TogglesFromTheMovie", Qt::Key_F11, kNone, KeyFocus::Movie, true,
                KeyAction::ToggleFullScreen},
        MapCase{"F11TogglesFromTheSearch", Qt::Key_F11, kNone, KeyFocus::SearchField, false,
                KeyAction::ToggleFullScreen},
        MapCase{"EscapeLeavesFullScreen", Qt::Key_Escape, kNone, KeyFocus::Movie, true,
                KeyAction::LeaveFullScreen},
        MapCase{"EscapeInTheWindowClosesTheSearch", Qt::Key_Escape, kNone, KeyFocus::Other, false,
                KeyAction::CloseSearch},
        MapCase{"EscapeInTheMovieClosesTheSearch", Qt::Key_Escape, kNone, KeyFocus::Movie, false,
                KeyAction::CloseSearch},
        MapCase{"CtrlFFindsFromTheMovie", Qt::Key_F, kCtrl, KeyFocus::Movie, false,
                KeyAction::Find},
        MapCase{"CtrlFFindsFromAButton", Qt::Key_F, kCtrl, KeyFocus::Button, false,
                KeyAction::Find},
        MapCase{"CtrlFIsNoKeyInFullScreen", Qt::Key_F, kCtrl, KeyFocus::Other, true,
                KeyAction::None},
        MapCase{"MovieKeepsSpace", Qt::Key_Space, kNone, KeyFocus::Movie, false, KeyAction::None},
        MapCase{"MovieKeepsArrows", Qt::Key_Right, kNone, KeyFocus::Movie, true, KeyAction::None},
        MapCase{"MovieKeepsEnter", Qt::Key_Return, kNone, KeyFocus::Movie, false, KeyAction::None},
        MapCase{"SearchFieldTypesBlanks", Qt::Key_Space, kNone, KeyFocus::SearchField, false,
                KeyAction::None},
        MapCase{"SearchFieldMovesItsCursor", Qt::Key_Left, kNone, KeyFocus::SearchField, false,
                KeyAction::None},
        MapCase{"CtrlShiftKeysAreNotOurs", Qt::Key_Right, kCtrl | Qt::ShiftModifier,
                KeyFocus::Other, false, KeyAction::None},
        MapCase{"AltF11IsNotOurs", Qt::Key_F11, Qt::AltModifier, KeyFocus::Other, false,
                KeyAction::None},
        MapCase{"OtherKeysAreNotOurs", Qt::Key_A, kNone, KeyFocus::Other, false, KeyAction::None}),
    [](const auto& row) { return std::string(row.param.name); });

// ------------------------------------------------------------- the window

class LessonKeysTest : public test::LessonWindowTest {
 protected:
  void SetUp() override {
    // The base setup builds m_form first; the spies are attached only after it, so they count only
    // clicks made in the test body.
    LessonWindowTest::SetUp();
    // One spy per button, keyed by the button's pointer; Clicks reads them back in the same fixed
    // order.
    for (QPushButton* b : {m_form->PlayButton(), m_form->PrevPageButton(), m_form->NextPageButton(),
                           m_form->PauseButton()})
      m_clicks.emplace(b, std::make_unique<QSignalSpy>(b, &QPushButton::clicked));
  }

  // Clicks per button since the test began, in the order play, prev, next, pause.
  std::vector<int> Clicks() const {
    std::vector<int> out;
    for (QPushButton* b : {m_form->PlayButton(), m_form->PrevPageButton(), m_form->NextPageButton(),
                           m_form->PauseButton()})
      out.push_back(static_cast<int>(m_clicks.at(b)->count()));
    return out;
  }

  // Each spy is held by pointer because a QSignalSpy is a QObject and cannot be copied or moved
  // into the map.
  std::map<QPushButton*, std::unique_ptr<QSignalSpy>> m_clicks;
};

using test::InnerWidget;

TEST_F(LessonKeysTest, EnterOnATreeItemPlaysThatEntry) {
  // playRequested carries the entry's row as its first argument; 4 is the row the form resolves
  // for this item, as the search test below also checks with ResolveSelectedItem.
  QSignalSpy played(m_form.data(), &lesson_form::playRequested);
  m_form->Tree()->setCurrentItem(Item("十以内的减法"));
  QTest::keyClick(m_form->Tree(), Qt::Key_Return);
  ASSERT_EQ(played.count(), 1);
  EXPECT_EQ(played[0][0].toInt(), 4);
}

TEST_F(LessonKeysTest, HoldingAKeyPressesOnce) {
  m_form->Tree()->setFocus();
  QTest::keyPress(m_form->Tree(), Qt::Key_Space);
  // The fifth argument marks this press as an auto-repeat, as the system sends while a key is
  // held; only the first press may click Pause.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(m_form->Tree(), &repeat);
  QTest::keyRelease(m_form->Tree(), Qt::Key_Space);
  // Space on the tree maps to PauseResume, so the expected counts are play 0, prev 0, next 0,
  // pause 1.
  EXPECT_EQ(Clicks(), (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(LessonKeysTest, AMovieWithTheFocusKeepsEveryKeyButF11) {
  // Parented to the player, this widget stands in for the movie and records in keys each key it
  // receives.
  auto* inner = new InnerWidget(m_form->Player());
  inner->setFocus();
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown,
                      Qt::Key_Return, Qt::Key_Escape})
    QTest::keyClick(inner, key);
  // None of the seven keys clicks a button, and all seven reach the movie.
  EXPECT_EQ(Clicks(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(inner->keys.size(), 7u);

  // F11 is taken by the window before the movie sees it: full screen turns on and keys does not
  // grow; a second F11 turns it off.
  QTest::keyClick(inner, Qt::Key_F11);
  EXPECT_TRUE(m_form->FullScreen()->IsOn());
  EXPECT_EQ(inner->keys.size(), 7u) << "F11 is not the movie's";
  QTest::keyClick(inner, Qt::Key_F11);
  EXPECT_FALSE(m_form->FullScreen()->IsOn());
}

TEST_F(LessonKeysTest, TypingInTheSearchFieldPressesNothing) {
  m_form->Search()->Open();
  QTest::keyClicks(m_form->Search()->Field(), "a b");
  QTest::keyClick(m_form->Search()->Field(), Qt::Key_Left);
  // Space types a blank and Left only moves the cursor, so the text is unchanged and no button is
  // clicked.
  EXPECT_EQ(m_form->Search()->Field()->text(), "a b");
  EXPECT_EQ(Clicks(), (std::vector<int>{0, 0, 0, 0}));
}

// ------------------------------------------------------------ the search

// Found by typing in the tree, chosen with Enter, played with Enter: the
// same entry as from the full tree, and Esc brings the full tree back.
TEST_F(LessonKeysTest, PlayFromTheNarrowedTree) {
  QSignalSpy played(m_form.data(), &lesson_form::playRequested);
  m_form->Tree()->setCurrentItem(Item("基本笔画"));
  m_form->Tree()->setFocus();
  QTest::keyClicks(m_form->Tree(), "x");  // opens the search
  ASSERT_TRUE(m_form->Search()->IsOpen());
  // Typing "x" opened the search with that character in the field; it is cleared so the field
  // holds only the committed text.
  m_form->Search()->Field()->clear();
  // Chinese arrives from the input method, committed as a whole.
  QInputMethodEvent typed;
  typed.setCommitString(QString::fromUtf8("减法"));
  QApplication::sendEvent(m_form->Search()->Field(), &typed);
  // Return in the field moves the tree's current item to the match, which a second Return on the
  // tree then plays.
  QTest::keyClick(m_form->Search()->Field(), Qt::Key_Return);
  EXPECT_EQ(m_form->Tree()->currentItem(), Item("十以内的减法"));
  EXPECT_EQ(m_form->ResolveSelectedItem(), 4);
  QTest::keyClick(m_form->Tree(), Qt::Key_Return);
  ASSERT_EQ(played.count(), 1);
  EXPECT_EQ(played[0][0].toInt(), 4);
  // The search only hides tree items; the entry table keeps every row, so row 4 still names the
  // same lesson as it does from the full tree.
  EXPECT_EQ(m_form->Entries().Count(), SampleLessonCount()) << "the entry table is not narrowed";

  // The lesson started from the search ends it: the whole tree is back, the
  // played entry its selection.
  EXPECT_FALSE(m_form->Search()->IsOpen());
  EXPECT_FALSE(Item("基本笔画")->isHidden());
  EXPECT_EQ(m_form->Tree()->currentItem(), Item("十以内的减法"));
  // No message box was raised at any point of the test.
  EXPECT_TRUE(m_messages.empty());
}

// Esc with the search open brings back the whole tree and the selection it
// had before the search.
TEST_F(LessonKeysTest, EscapeBringsBackTheTreeAsItWas) {
  m_form->Tree()->setCurrentItem(Item("基本笔画"));
  m_form->Tree()->setFocus();
  QTest::keyClicks(m_form->Tree(), "x");
  ASSERT_TRUE(m_form->Search()->IsOpen());
  m_form->Search()->Field()->clear();
  QInputMethodEvent typed;
  typed.setCommitString(QString::fromUtf8("减法"));
  QApplication::sendEvent(m_form->Search()->Field(), &typed);
  QTest::keyClick(m_form->Search()->Field(), Qt::Key_Return);
  ASSERT_EQ(m_form->Tree()->currentItem(), Item("十以内的减法"));
  m_form->Tree()->setFocus();
  // Esc from the tree, not Return, so the search is cancelled rather than used.
  QTest::keyClick(m_form->Tree(), Qt::Key_Escape);
  EXPECT_FALSE(m_form->Search()->IsOpen());
  // The selection goes back to the one from before the search, not to the match Return chose.
  EXPECT_EQ(m_form->Tree()->currentItem(), Item("基本笔画"));
}

TEST_F(LessonKeysTest, CtrlFOpensTheSearch) {
  // The window is activated first because the test checks where the focus lands, and focusWidget
  // only follows keyboard focus in the active window.
  m_form->activateWindow();
  m_form->Tree()->setFocus();
  QTest::keyClick(m_form->Tree(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(m_form->Search()->IsOpen());
  EXPECT_EQ(m_form->focusWidget(), m_form->Search()->Field());
}

// Tab walks the template's order; the flat buttons show where it is.
TEST_F(LessonKeysTest, TabFollowsTheTemplateAndTheFlatButtonsShowTheFocus) {
  QApplication::setActiveWindow(m_form);
  // Tab moves the focus only in the active window; the assertion stops the test if the window
  // never becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.data()));
  // A movie that takes the focus, as the web player's view does.
  auto* movie = new InnerWidget(m_form->Player());
  movie->show();
  // The slider is left out where the machine has no mixer (it is disabled).
  QList<QWidget*> order = {
      m_form->PrevPageButton(), m_form->AppListButton(),  m_form->Tree(),
      m_form->PlayButton(),     m_form->NextPageButton(), m_form->PauseButton(),
      m_form->VolumeSlider(),   m_form->AutoNextBox(),    movie};
  // A disabled widget takes no focus, so Tab passes over it and the expected order must drop it
  // too.
  if (!m_form->VolumeSlider()->isEnabled()) order.removeOne(m_form->VolumeSlider());
  m_form->PrevPageButton()->setFocus(Qt::TabFocusReason);
  // The walk starts at order[0], already focused, so each Tab is checked against the next entry; a
  // failure names the class that has the focus, or "-" if none does.
  for (qsizetype i = 1; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* at = QApplication::focusWidget();
    EXPECT_EQ(at, order[i]) << "step " << i << ": " << (at ? at->metaObject()->className() : "-");
  }
  // Back again from the first control of the row.
  m_form->AppListButton()->setFocus(Qt::TabFocusReason);
  // Backtab from the second control of the row must land on the first.
  QTest::keyClick(m_form->AppListButton(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), m_form->PrevPageButton());

  // The dotted focus rectangle 3 pixels inside the focused flat button,
  // none on the others.
  QPushButton* play = m_form->PlayButton();
  QPushButton* next = m_form->NextPageButton();
  play->setFocus(Qt::TabFocusReason);
  // Counts the pixels in the row 3 pixels in from the top edge that have exactly the button's text
  // colour, which is where the dotted focus line is drawn.
  const auto dots = [](QPushButton* button) {
    const QImage face = button->grab().toImage();
    const QRect ring = button->rect().adjusted(3, 3, -3, -3);
    const QColor ink = button->palette().color(QPalette::ButtonText);
    int count = 0;
    for (int x = ring.left(); x <= ring.right(); ++x)
      count += face.pixelColor(x, ring.top()) == ink ? 1 : 0;
    return count;
  };
  // A dotted line sets about every other pixel, so an 80-pixel-wide button needs at least 36 dots;
  // the 4 allows for the inset at the two ends.
  EXPECT_GE(dots(play), play->width() / 2 - 4);
  // The unfocused flat button must draw no dots at all.
  EXPECT_EQ(dots(next), 0);
}

// Ctrl+F brings the tree back with the search while a lesson plays and the
// focus is in the movie; Esc from the movie closes the search; a lesson
// started from the search ends the search, its entry kept as the selection.
TEST_F(LessonKeysTest, TheSearchComesWithItsTreeAndGoesWithALesson) {
  QApplication::setActiveWindow(m_form);
  m_form->Search()->Open();
  QInputMethodEvent typed;
  typed.setCommitString(QString::fromUtf8("减法"));
  QApplication::sendEvent(m_form->Search()->Field(), &typed);
  QTest::keyClick(m_form->Search()->Field(), Qt::Key_Return);
  ASSERT_EQ(m_form->Tree()->currentItem(), Item("十以内的减法"));
  // The match found by the search is played with the Play button rather than with Enter on the
  // tree.
  m_form->PlayButton()->click();
  ASSERT_TRUE(TicksUntilTitle("正在播放1", 1));
  EXPECT_FALSE(m_form->Search()->IsOpen()) << "the filter stays after the lesson started";
  // Playback hides the tree; the "应用列表" button shows and hides it again.
  EXPECT_FALSE(m_form->Tree()->isVisible());
  m_form->AppListButton()->click();
  EXPECT_TRUE(m_form->Tree()->isVisible());
  EXPECT_FALSE(Item("基本笔画")->isHidden()) << "the tree is still narrowed";
  EXPECT_EQ(m_form->Tree()->currentItem(), Item("十以内的减法"));
  m_form->AppListButton()->click();
  ASSERT_FALSE(m_form->Tree()->isVisible());

  auto* movie = new InnerWidget(m_form->Player());
  movie->show();
  movie->setFocus();
  // Counts how many times the movie received a given key, so each step can check whether the
  // window took a key or let it through.
  const auto got = [movie](int key) {
    return std::count(movie->keys.begin(), movie->keys.end(), key);
  };
  QTest::keyClick(movie, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(m_form->Search()->IsOpen());
  EXPECT_TRUE(m_form->Tree()->isVisible());
  EXPECT_TRUE(m_form->Search()->Field()->isVisible());
  // Ctrl+F opens the search, with its tree and field, and the movie never receives it.
  EXPECT_EQ(got(Qt::Key_F), 0);

  movie->setFocus();
  QTest::keyClick(movie, Qt::Key_Escape);
  EXPECT_FALSE(m_form->Search()->IsOpen());
  EXPECT_FALSE(m_form->Search()->Field()->isVisible());
  // The Esc that closes the search is used up by the window.
  EXPECT_EQ(got(Qt::Key_Escape), 0) << "Esc that closed the search reached the movie";
  // With no search open, Esc is the movie's again.
  movie->setFocus();
  QTest::keyClick(movie, Qt::Key_Escape);
  // With the search closed, the same key goes on to the movie, so the count rises from 0 to 1.
  EXPECT_EQ(got(Qt::Key_Escape), 1);

  // Hidden by "应用列表" while open, the tree comes back with Ctrl+F.
  m_form->Search()->Open(QStringLiteral("x"));
  m_form->AppListButton()->click();
  ASSERT_FALSE(m_form->Tree()->isVisible());
  // Ctrl+F from the Pause button, with the search already open but its tree hidden, shows the tree
  // and field again and keeps the typed "x".
  QTest::keyClick(m_form->PauseButton(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(m_form->Tree()->isVisible());
  EXPECT_TRUE(m_form->Search()->Field()->isVisible());
  EXPECT_EQ(m_form->Search()->Field()->text(), QStringLiteral("x"));
}

// ------------------------------------------ playing: page keys, full screen

class PlayingLessonTest : public LessonKeysTest {
 protected:
  // A key as the window gets it where the keyboard is now.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sends the key where the keyboard is now, or to the form itself when no widget has the focus,
    // as a real key press would arrive.
    QWidget* at = m_form->focusWidget() ? m_form->focusWidget() : m_form.data();
    QTest::keyClick(at, key, modifiers);
  }
  int MovieRequests(const char* page) const {
    // Counts each occurrence of the page's path in the test server's log, to show whether a movie
    // was requested again.
    const std::string log = s_server->LogText();
    int count = 0;
    // The search restarts one character after each hit, so every occurrence is counted once.
    for (size_t at = log.find(page); at != std::string::npos; at = log.find(page, at + 1)) ++count;
    return count;
  }
};

// The page keys follow the buttons' rules, the cursor position of the
// moment included; the Ctrl shortcuts work wherever Play left the focus.
TEST_F(PlayingLessonTest, PageKeysTakeTheCursorPositionOfTheMoment) {
  // A reference to playback's own state, so each check below reads its value at that moment.
  const PlaybackState& state = m_form->Playback()->State();
  m_form->Tree()->setCurrentItem(Item("基本笔画"));
  QTest::keyClick(m_form->Tree(), Qt::Key_Return);
  ASSERT_TRUE(TicksUntilTitle("正在播放1", 1));
  // The cursor is moved just before each page key, so m_ptLastClick must equal the position at the
  // time of that key, not at the time of the previous one.
  QCursor::setPos(321, 123);
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(state.m_ptLastClick, QCursor::pos());
  // m_bShowNow is set by the page key, so the next tick shows the page.
  EXPECT_TRUE(state.m_bShowNow);
  ASSERT_TRUE(TicksUntilTitle("正在播放2", 1));
  QCursor::setPos(222, 111);
  Key(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(state.m_ptLastClick, QCursor::pos());
  ASSERT_TRUE(TicksUntilTitle("正在播放1", 1));
  Key(Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(state.m_bPaused);
  // The Pause button's text follows the state: "继续" while paused.
  EXPECT_EQ(m_form->PauseButton()->text(), QString::fromUtf8("继续"));
  Key(Qt::Key_Space, Qt::ControlModifier);
  EXPECT_FALSE(state.m_bPaused);
}

// The window's picture: black around the player in full screen.
QColor CornerOf(QWidget* window) {
  // Reads a pixel 2 in from the bottom-right corner, outside the centred player, where full screen
  // should paint black.
  const QImage shot = window->grab().toImage();
  return shot.pixelColor(shot.width() - 2, shot.height() - 2);
}

TEST_F(PlayingLessonTest, FullScreenAndBackWithPlaybackGoingOn) {
  m_form->Tree()->setCurrentItem(Item("基本笔画"));
  QTest::keyClick(m_form->Tree(), Qt::Key_Return);
  ASSERT_TRUE(TicksUntilTitle("正在播放1", 1));
  Key(Qt::Key_Right, Qt::ControlModifier);
  ASSERT_TRUE(TicksUntilTitle("正在播放2", 1));
  // Waits up to 3 seconds for the movie to report its frames, so the frame number recorded below
  // is one the movie really reached.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_form->Player()->TotalFrames() > 0; }, 3000));
  QApplication::processEvents();
  const QRect windowPlace = m_form->geometry();
  const QRect playerPlace = m_form->Player()->geometry();
  const int frame = m_form->Player()->CurrentFrame();
  // The window and player places, the frame and the request count are all taken before F11, to
  // compare after leaving full screen.
  const int requests = MovieRequests("/shizi_bihua/0010/page02.swf");

  Key(Qt::Key_F11);
  QApplication::processEvents();
  ASSERT_TRUE(m_form->FullScreen()->IsOn());
  EXPECT_TRUE(m_form->isFullScreen());
  EXPECT_EQ(m_form->size(), m_form->screen()->geometry().size());
  // The player as large as its aspect allows, centred, on black.
  const QRect player = m_form->Player()->geometry();
  // Scaled to fit, keeping the aspect: a 400 by 300 player on a 1920 by 1080 screen becomes 1440
  // by 1080, since 1920 wide would need 1440 high.
  EXPECT_EQ(player.size(), playerPlace.size().scaled(m_form->size(), Qt::KeepAspectRatio));
  EXPECT_EQ(player.center(), m_form->rect().center());
  EXPECT_FALSE(m_form->Tree()->isVisible());
  EXPECT_EQ(CornerOf(m_form), QColor(Qt::black));
  // The button row comes over the movie as it does in the window.
  m_form->ShowButtonRow(true);
  // The button row lies over the player: the widget at the Play button's centre is the button
  // itself, not the movie.
  EXPECT_EQ(m_form->childAt(m_form->PlayButton()->geometry().center()), m_form->PlayButton());
  // The same movie goes on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_form->Player()->CurrentFrame() > frame; }, 3000));
  EXPECT_EQ(m_form->Playback()->State().m_nPageIndex, 2);

  Key(Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(m_form->FullScreen()->IsOn());
  EXPECT_FALSE(m_form->isFullScreen());
  // The same size at the same place; the offscreen platform takes the
  // window frame away for the full screen and gives it back, which may move
  // the client area by the frame's width.
  EXPECT_EQ(m_form->size(), windowPlace.size());
  // Allows a shift of up to 4 pixels in total across x and y.
  EXPECT_LE((m_form->pos() - windowPlace.topLeft()).manhattanLength(), 4);
  EXPECT_EQ(m_form->Player()->geometry(), playerPlace);
  EXPECT_FALSE(m_form->Tree()->isVisible()) << "the tree stays as playback left it";

  // The timer is still running and no new request for page 2 was made, so leaving full screen did
  // not reload the movie.
  EXPECT_TRUE(m_timer->IsActive());
  EXPECT_EQ(MovieRequests("/shizi_bihua/0010/page02.swf"), requests)
      << "the movie was loaded again";
  Key(Qt::Key_Right, Qt::ControlModifier);
  // The page keys still work afterwards: Ctrl+Right goes on to page 3.
  EXPECT_TRUE(TicksUntilTitle("正在播放3", 1));
  EXPECT_TRUE(m_messages.empty());
}

// A lesson started in full screen hides the tree; leaving the full screen
// does not bring it back over the lesson.
TEST_F(PlayingLessonTest, LeavingFullScreenKeepsTheTreeALessonHid) {
  // The open search keeps the tree shown, so the test can check that starting the lesson hides it
  // even in full screen.
  m_form->Search()->Open();
  m_form->Tree()->setCurrentItem(Item("基本笔画"));
  ASSERT_TRUE(m_form->Tree()->isVisible());
  Key(Qt::Key_F11);
  ASSERT_TRUE(m_form->FullScreen()->IsOn());
  m_form->PlayButton()->click();
  ASSERT_TRUE(TicksUntilTitle("正在播放1", 1));
  // Esc leaves full screen, but the tree and the search field stay hidden as the lesson left them.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(m_form->FullScreen()->IsOn());
  EXPECT_FALSE(m_form->Tree()->isVisible());
  EXPECT_FALSE(m_form->Search()->Field()->isVisible());
  // The "应用列表" button still brings the tree back.
  m_form->AppListButton()->click();
  EXPECT_TRUE(m_form->Tree()->isVisible());
}

TEST_F(LessonKeysTest, TheOpenSearchMakesWayAndComesBack) {
  m_form->Search()->Open("x");
  // F11 from the search field enters full screen and hides the tree and the field.
  QTest::keyClick(m_form->Search()->Field(), Qt::Key_F11);
  EXPECT_FALSE(m_form->Tree()->isVisible());
  EXPECT_FALSE(m_form->Search()->Field()->isVisible());
  // F11 sent to the player leaves full screen; the search is still open, so its tree and field
  // come back.
  QTest::keyClick(m_form->Player(), Qt::Key_F11);
  EXPECT_TRUE(m_form->Tree()->isVisible());
  EXPECT_TRUE(m_form->Search()->Field()->isVisible());
  EXPECT_TRUE(m_form->Search()->IsOpen());
}

}  // namespace
}  // namespace zorva
