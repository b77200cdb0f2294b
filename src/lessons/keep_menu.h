#pragma once

#include <QObject>

#include <vector>

#include "lessons/entry_table.h"
#include "lessons/lesson_playback.h"
#include "lessons/playback_runner.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace zorva {

class DownloadCenter;

// "保存到本机" on the catalogue tree: from the context menu of any item (a
// lesson, a lesson list, a subject) and from Ctrl+S on the caret item, it
// hands every lesson under the item, with its lesson request, to the
// download centre, which fetches their page lists and queues them. It also puts
// each lesson's state on its item: an icon and a tool tip (online only,
// downloading with its percentage, kept, damaged).
class KeepMenu : public QObject {
  Q_OBJECT

 public:
  KeepMenu(QTreeWidget* tree, const EntryTable& entries, LessonSource source,
           DownloadCenter* center);

  // The entry table rows of the lessons at or under item, in tree order.
  static std::vector<int> LessonRowsUnder(const QTreeWidgetItem* item, const EntryTable& entries);

  // Queues the lessons under item; a lesson whose page list does not come
  // is named in a notice, the others are queued all the same.
  void KeepItem(const QTreeWidgetItem* item);

  // Puts every lesson item's state on it.
  void ShowStates();

 private:
  QTreeWidget* m_tree;
  const EntryTable& m_entries;
  LessonSource m_source;
  DownloadCenter* m_center;
  bool m_statesPending = false;
};

}  // namespace zorva
