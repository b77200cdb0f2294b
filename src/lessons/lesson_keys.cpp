/*
 * Maps key presses in the lesson window to window actions and carries them out. MapLessonKey is a
 * pure function of the key, its modifiers, the kind of control that has the focus, and whether
 * full screen is on. LessonKeys filters every key press in the application: it sorts the receiving
 * widget into a focus kind, asks MapLessonKey, and for a mapped action clicks the matching button
 * or calls the full-screen player or the search, then consumes the event. Keys that map to nothing
 * reach the focused widget untouched.
 */
#include "lessons/lesson_keys.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

#include "lessons/catalogue_search.h"
#include "lessons/full_screen_player.h"

namespace zorva {

bool MovesACaret(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

namespace {

// The focused control does something with the key on its own.
bool ControlUses(KeyFocus focus, int key) {
  // The movie and the search field keep every key, the tree and the slider only the caret keys,
  // and a button only Space.
  switch (focus) {
    case KeyFocus::Movie:
    case KeyFocus::SearchField:
      return true;
    case KeyFocus::Tree:
    case KeyFocus::Slider:
      return MovesACaret(key);
    case KeyFocus::Button:
      return key == Qt::Key_Space;
    case KeyFocus::Other:
      return false;
  }
  return false;
}

}  // namespace

KeyAction MapLessonKey(int key, Qt::KeyboardModifiers modifiers, KeyFocus focus, bool fullScreen) {
  // Dropping the keypad flag makes keypad Enter, arrows and page keys count as unmodified.
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
  if (held == Qt::NoModifier) {
    if (key == Qt::Key_F11) return KeyAction::ToggleFullScreen;
    // Leaving the full screen is never left to the movie: Esc is the way
    // out a user tries first.
    if (key == Qt::Key_Escape)
      return fullScreen ? KeyAction::LeaveFullScreen : KeyAction::CloseSearch;
  }
  // The search belongs to the window, not to the control that has the
  // focus: the tree it shows may be hidden, the focus in the movie.
  if (held == Qt::ControlModifier && key == Qt::Key_F)
    return fullScreen ? KeyAction::None : KeyAction::Find;
  // Past F11, Esc and Ctrl+F the movie keeps everything, Ctrl combinations included.
  if (focus == KeyFocus::Movie) return KeyAction::None;
  // ControlUses is not consulted here: Ctrl+Space pauses even with a button focused, where plain
  // Space would press that button.
  if (held == Qt::ControlModifier) {
    switch (key) {
      case Qt::Key_Space:
        return KeyAction::PauseResume;
      case Qt::Key_PageUp:
        return KeyAction::PrevPage;
      case Qt::Key_PageDown:
        return KeyAction::NextPage;
      case Qt::Key_Left:
        return focus == KeyFocus::SearchField ? KeyAction::None : KeyAction::PrevPage;
      case Qt::Key_Right:
        return focus == KeyFocus::SearchField ? KeyAction::None : KeyAction::NextPage;
      default:
        return KeyAction::None;
    }
  }
  // Shift, Alt and other combinations map to nothing. Plain Left stays with a focused tree but
  // becomes PrevPage with a focused button.
  if (held != Qt::NoModifier || ControlUses(focus, key)) return KeyAction::None;
  switch (key) {
    case Qt::Key_Space:
      return KeyAction::PauseResume;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
      return KeyAction::PrevPage;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
      return KeyAction::NextPage;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return focus == KeyFocus::Tree ? KeyAction::Play : KeyAction::None;
    default:
      return KeyAction::None;
  }
}

// Installed on the whole application, so it sees presses meant for any widget in the window, the
// player's children included, before they do.
LessonKeys::LessonKeys(const Targets& targets) : QObject(targets.window), m_targets(targets) {
  qApp->installEventFilter(this);
}

// Removed when destroyed, so the application no longer calls into this object.
LessonKeys::~LessonKeys() { qApp->removeEventFilter(this); }

KeyFocus LessonKeys::FocusOf(QWidget* widget) const {
  // A null area never matches, so a missing search field is simply skipped. The first area that
  // contains the widget wins, in this order.
  auto within = [widget](QWidget* area) {
    return area && (widget == area || area->isAncestorOf(widget));
  };
  if (within(m_targets.player)) return KeyFocus::Movie;
  if (within(m_targets.searchField)) return KeyFocus::SearchField;
  if (within(m_targets.tree)) return KeyFocus::Tree;
  if (qobject_cast<QAbstractSlider*>(widget)) return KeyFocus::Slider;
  if (qobject_cast<QAbstractButton*>(widget)) return KeyFocus::Button;
  return KeyFocus::Other;
}

bool LessonKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // Presses in any other top-level window pass on untouched.
  if (widget->window() != m_targets.window) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool fullScreen = m_targets.fullScreen && m_targets.fullScreen->IsOn();
  const KeyAction action = MapLessonKey(key->key(), key->modifiers(), FocusOf(widget), fullScreen);
  if (action == KeyAction::None) return false;
  // Esc with no search open is left to the focused control (a movie may
  // use it).
  if (action == KeyAction::CloseSearch && !(m_targets.search && m_targets.search->IsOpen()))
    return false;
  // Checked after mapping, so a repeated mapped key is still consumed: holding Right turns one
  // page rather than reaching the control.
  if (key->isAutoRepeat()) return true;
  // Clicking the button keeps its enabled state and handlers in force. A null target does nothing,
  // yet the key is still consumed.
  auto press = [](QAbstractButton* button) {
    if (button) button->click();
  };
  switch (action) {
    case KeyAction::PauseResume:
      press(m_targets.pause);
      break;
    case KeyAction::PrevPage:
      press(m_targets.prevPage);
      break;
    case KeyAction::NextPage:
      press(m_targets.nextPage);
      break;
    case KeyAction::Play:
      // With no current item, Enter goes on to the tree.
      if (!m_targets.tree || !m_targets.tree->currentItem()) return false;
      press(m_targets.play);
      break;
    case KeyAction::ToggleFullScreen:
      if (m_targets.fullScreen) m_targets.fullScreen->Toggle();
      break;
    case KeyAction::LeaveFullScreen:
      if (m_targets.fullScreen) m_targets.fullScreen->Leave();
      break;
    case KeyAction::Find:
      if (!m_targets.search) return false;
      // Passes the field's current text to Open.
      m_targets.search->Open(m_targets.search->Field()->text());
      break;
    case KeyAction::CloseSearch:
      // search cannot be null here: CloseSearch already returned above when there was no search.
      m_targets.search->Close();
      break;
    case KeyAction::None:
      break;
  }
  // Every handled action ends here, so the focused widget never sees the key.
  return true;
}

}  // namespace zorva
