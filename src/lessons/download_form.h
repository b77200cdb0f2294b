#pragma once

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace zorva {

class DownloadCenter;

// "下载管理": the queue and the kept lessons, each with its name, size,
// progress, speed and state; buttons to pause, resume, cancel, remove and
// check the chosen line; the total kept, the free space and the storage
// limit below. It only shows the centre's snapshots and forwards the
// buttons and the limit.
class DownloadForm : public QDialog {
  Q_OBJECT

 public:
  explicit DownloadForm(DownloadCenter* center, QWidget* parent = nullptr);

  QTreeWidget* List() const { return m_list; }
  QDoubleSpinBox* Limit() const { return m_limit; }

 private:
  void Refresh();
  void UpdateButtons();
  // The chosen line's job id (0 for a kept lesson) and lesson key.
  uint64_t ChosenId() const;
  std::string ChosenKey() const;

  DownloadCenter* m_center;
  QTreeWidget* m_list = nullptr;
  QLabel* m_totals = nullptr;
  QLabel* m_notice = nullptr;
  QPushButton* m_pause = nullptr;
  QPushButton* m_resume = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_check = nullptr;
  QDoubleSpinBox* m_limit = nullptr;
};

// "2.5 GB", "12.3 MB", "850 KB", "0 B".
QString SizeText(uint64_t bytes);

}  // namespace zorva
