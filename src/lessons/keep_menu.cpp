/*
 * Wires the catalogue tree to the download centre. A context menu entry and a Ctrl+S shortcut both
 * send an item to KeepItem, which gathers the lessons at or under it with LessonRowsUnder and
 * hands them, with their lesson requests, to the centre. ShowStates walks every tree item and puts
 * each lesson's keep state on it from the centre's status. It runs on the centre's changed signal
 * and, batched through a zero-delay timer, after rows are inserted into the tree. Items are
 * matched to lessons through the entry table row stored under kEntryRowRole.
 */
#include "lessons/keep_menu.h"

#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include "core/cp936.h"
#include "lessons/download_center.h"
#include "lessons/download_form.h"
#include "net/service_requests.h"
#include "platform/message_box.h"
#include "platform/qt_text.h"

namespace zorva {

namespace {

// The role lesson_form keeps an item's entry table row under (-1 above
// the lesson level).
constexpr int kEntryRowRole = Qt::UserRole;

// One standard style icon per keep state; an OnlineOnly lesson gets the empty icon, so it shows no
// icon at all.
QIcon StateIcon(KeepState state, QStyle* style) {
  switch (state) {
    case KeepState::OnlineOnly:
      return {};
    case KeepState::Downloading:
      return style->standardIcon(QStyle::SP_ArrowDown);
    case KeepState::Kept:
      return style->standardIcon(QStyle::SP_DialogApplyButton);
    case KeepState::UpdateAvailable:
      return style->standardIcon(QStyle::SP_BrowserReload);
    case KeepState::Damaged:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  // Reached only for a value outside the listed states, which also gets no icon.
  return {};
}

}  // namespace

KeepMenu::KeepMenu(QTreeWidget* tree, const EntryTable& entries, LessonSource source,
                   DownloadCenter* center)
    : QObject(tree),
      m_tree(tree),
      m_entries(entries),
      m_source(std::move(source)),
      m_center(center) {
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = m_tree->itemAt(at);
    // A right click on empty space falls back to the caret item; with neither, no menu shows.
    if (!item) item = m_tree->currentItem();
    if (!item) return;
    QMenu menu(m_tree);
    QAction* keep = menu.addAction(QStringLiteral("保存到本机(&S)\tCtrl+S"));
    // exec blocks until the menu closes; dismissing it or choosing anything else queues nothing.
    if (menu.exec(m_tree->viewport()->mapToGlobal(at)) == keep) KeepItem(item);
  });
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), tree);
  // The shortcut fires only while the tree itself has focus, so Ctrl+S elsewhere in the window is
  // left alone.
  shortcut->setContext(Qt::WidgetShortcut);
  connect(shortcut, &QShortcut::activated, this, [this] {
    if (QTreeWidgetItem* item = m_tree->currentItem()) KeepItem(item);
  });
  connect(center, &DownloadCenter::changed, this, &KeepMenu::ShowStates);
  // What the centre has to say goes to the download manager when it is
  // open, and otherwise into a message over the lesson window.
  connect(center, &DownloadCenter::notice, this, [this](const QString& text) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // Only a visible DownloadForm among the top-level windows counts; a hidden one does not stop
      // the message.
      if (qobject_cast<DownloadForm*>(window) && window->isVisible()) return;
    }
    ShowMessage(FromQString(text), m_tree->window());
  });
  // A catalogue built anew gets its states once its items are in.
  connect(tree->model(), &QAbstractItemModel::rowsInserted, this, [this] {
    // Building a catalogue inserts rows one by one, each with its own signal; the flag folds them
    // into a single ShowStates once control is back in the event loop. The flag is cleared before
    // that pass, so rows inserted later schedule another.
    if (m_statesPending) return;
    m_statesPending = true;
    QTimer::singleShot(0, this, [this] {
      m_statesPending = false;
      ShowStates();
    });
  });
}

std::vector<int> KeepMenu::LessonRowsUnder(const QTreeWidgetItem* item, const EntryTable& entries) {
  std::vector<int> rows;
  if (!item) return rows;
  // Upper-level items carry -1, so they add no row of their own, only their children's.
  const int row = item->data(0, kEntryRowRole).toInt();
  if (row >= 0 && row < entries.Count() && entries.Row(row).type == Text("lesson")) {
    rows.push_back(row);
  }
  // Depth first, each item before its children, so a subject yields every lesson of all its lists
  // in tree order.
  for (int i = 0; i < item->childCount(); ++i) {
    for (int child : LessonRowsUnder(item->child(i), entries)) rows.push_back(child);
  }
  return rows;
}

void KeepMenu::KeepItem(const QTreeWidgetItem* item) {
  // Offline, nothing is gathered or queued at all.
  if (m_source.offline) {
    ShowMessage(FromUtf8("离线学习时不能保存课程：保存到本机需要联网。"), m_tree->window());
    return;
  }
  const std::vector<int> rows = LessonRowsUnder(item, m_entries);
  if (rows.empty()) {
    ShowMessage(FromUtf8("这里没有可以保存的课程。"), m_tree->window());
    return;
  }
  std::vector<LessonAsked> lessons;
  for (int row : rows) {
    const CatalogueEntry& entry = m_entries.Row(row);
    // Each lesson is paired with a request built from the source's address and credentials and the
    // lesson's folder.
    lessons.push_back({entry, requests::Lesson(m_source.baseAddress, m_source.userName,
                                               m_source.password, entry.dir)});
  }
  m_center->KeepLessons(m_source.baseAddress, std::move(lessons));
}

void KeepMenu::ShowStates() {
  QStyle* style = m_tree->style();
  for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
    QTreeWidgetItem* item = *it;
    // An item that carries no row (none the window built) stands for no
    // lesson.
    const QVariant carried = item->data(0, kEntryRowRole);
    // An invalid variant would turn into 0 with toInt, a real row, so validity is checked before
    // converting.
    const int row = carried.isValid() ? carried.toInt() : -1;
    if (row < 0 || row >= m_entries.Count() || m_entries.Row(row).type != Text("lesson")) continue;
    const KeepStatus status = m_center->StatusOf(ToUtf8(m_entries.Row(row).dir));
    item->setIcon(0, StateIcon(status.state, style));
    // Offline only what is kept plays: the rest is greyed, and says why.
    const bool greyed = m_source.offline && !CanPlayOffline(status);
    item->setData(0, Qt::ForegroundRole,
                  greyed ? QVariant(m_tree->palette().brush(QPalette::Disabled, QPalette::Text))
                         : QVariant());
    // The tip always starts with the lesson title, then a second line with either the offline
    // reason or the state.
    item->setToolTip(0, ToQString(m_entries.Row(row).title) + "\n" +
                            QString::fromStdString(greyed ? std::string(kNotKeptOfflineText)
                                                          : KeepStatusTip(status)));
  }
}

}  // namespace zorva
