/*
 * Shows the download centre's snapshot as a list of rows with name, size, progress, speed and
 * state, and sends the user's commands for the current row back to the centre. Each changed() from
 * the centre rebuilds the whole list from a fresh snapshot, finds the chosen row again by its key,
 * then enables the buttons that fit it. Every row keeps its job id, key and job state as item data
 * in column 0, read back by ChosenId, ChosenKey and UpdateButtons. Notices from the centre show
 * under the buttons, and the storage limit is edited in GB but sent in bytes.
 */
#include "lessons/download_form.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

#include "lessons/download_center.h"

namespace zorva {

namespace {

// Item data roles on column 0: the job id (0 for a kept lesson), the lesson key, and the job state
// stored as an int.
constexpr int kIdRole = Qt::UserRole;
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;
// Binary gigabyte, so a limit of 2.5 in the box is sent as 2684354560 bytes.
constexpr double kGigabyte = 1024.0 * 1024.0 * 1024.0;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QString StateText(const DownloadRow& row) {
  // A kept lesson has no job, so only its keep state picks the text.
  if (row.id == 0) {
    return row.status.state == KeepState::Damaged ? QStringLiteral("已损坏")
                                                  : QStringLiteral("已保存到本机");
  }
  // Offline, a job row says what it waits for instead of its job state.
  if (row.status.awaitsNetwork) {
    return row.status.state == KeepState::UpdateAvailable
               ? QStringLiteral("有新版本：联网登录后更新")
               : QStringLiteral("等待联网：联网登录后继续下载");
  }
  // An update in progress reads as such unless its job failed, where the failure's own message is
  // shown instead.
  if (row.status.state == KeepState::UpdateAvailable && row.jobState != JobState::Failed) {
    return QStringLiteral("有新版本，正在更新");
  }
  switch (row.jobState) {
    case JobState::Waiting:
      return QStringLiteral("等待下载");
    case JobState::Running:
      return QStringLiteral("正在下载");
    case JobState::Paused:
      return QStringLiteral("已暂停");
    case JobState::Failed:
      return QStringLiteral("已停止：") + Q(row.message);
  }
  // Reached only for a job state outside the four cases.
  return {};
}

// The storage limit in GB, 0 showing as "不限".
QDoubleSpinBox* NewLimitBox(QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setRange(0, 100000);
  box->setDecimals(1);
  box->setSingleStep(1);
  box->setSuffix(QStringLiteral(" GB"));
  // The special text shows at the minimum, 0, which the centre takes as no limit.
  box->setSpecialValueText(QStringLiteral("不限"));
  box->setAccelerated(true);
  box->setToolTip(QStringLiteral("保存到本机的课程最多可以占用的空间。设为 0 即不限。"));
  return box;
}

}  // namespace

// Binary units, GB and MB with one decimal, KB whole by integer division: 1536 bytes gives "1 KB",
// 1572864 gives "1.5 MB".
QString SizeText(uint64_t bytes) {
  if (bytes >= (1ull << 30)) return QString::number(bytes / kGigabyte, 'f', 1) + " GB";
  if (bytes >= (1u << 20)) return QString::number(bytes / 1048576.0, 'f', 1) + " MB";
  if (bytes >= 1024) return QString::number(bytes / 1024) + " KB";
  return QString::number(bytes) + " B";
}

DownloadForm::DownloadForm(DownloadCenter* center, QWidget* parent)
    : QDialog(parent), m_center(center) {
  setWindowTitle(QStringLiteral("下载管理"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(720, 400);

  m_list = new QTreeWidget(this);
  m_list->setRootIsDecorated(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("进度"),
                           QStringLiteral("速度"), QStringLiteral("状态")});
  m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_list->header()->setStretchLastSection(false);
  m_list->setColumnWidth(4, 240);

  m_pause = new QPushButton(QStringLiteral("暂停(&P)"), this);
  m_resume = new QPushButton(QStringLiteral("继续(&R)"), this);
  m_cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
  m_remove = new QPushButton(QStringLiteral("删除(&D)"), this);
  m_check = new QPushButton(QStringLiteral("检查(&V)"), this);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {m_pause, m_resume, m_cancel, m_remove, m_check, close}) {
    // Enter finishes editing the limit; it must not also press a button.
    button->setAutoDefault(false);
    // Close is added apart, after the stretch, so it sits at the right.
    if (button != close) buttons->addWidget(button);
  }
  buttons->addStretch();
  buttons->addWidget(close);

  m_totals = new QLabel(this);
  m_notice = new QLabel(this);
  m_notice->setWordWrap(true);
  m_limit = NewLimitBox(this);
  auto* limitLabel = new QLabel(QStringLiteral("空间上限(&L)："), this);
  limitLabel->setBuddy(m_limit);
  auto* totals = new QHBoxLayout;
  totals->addWidget(m_totals);
  totals->addStretch();
  totals->addWidget(limitLabel);
  totals->addWidget(m_limit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list);
  layout->addLayout(buttons);
  layout->addWidget(m_notice);
  layout->addLayout(totals);

  connect(close, &QPushButton::clicked, this, &QDialog::close);
  // With no current row the id is 0 and the key empty; the buttons are disabled then anyway.
  connect(m_pause, &QPushButton::clicked, this, [this] { m_center->Pause(ChosenId()); });
  connect(m_resume, &QPushButton::clicked, this, [this] { m_center->Resume(ChosenId()); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { m_center->Cancel(ChosenId()); });
  connect(m_remove, &QPushButton::clicked, this, [this] { m_center->Remove(ChosenKey()); });
  connect(m_check, &QPushButton::clicked, this, [this] {
    m_notice->setText(QStringLiteral("正在检查……"));
    m_center->Verify(ChosenKey());
  });
  // The value is rounded to whole bytes and sent only when it differs, as editingFinished also
  // fires when the box just loses the focus.
  connect(m_limit, &QDoubleSpinBox::editingFinished, this, [this] {
    const auto bytes = static_cast<uint64_t>(std::llround(m_limit->value() * kGigabyte));
    if (bytes != m_center->Snapshot().storageLimit) m_center->SetStorageLimit(bytes);
  });
  connect(m_list, &QTreeWidget::currentItemChanged, this, &DownloadForm::UpdateButtons);
  connect(m_center, &DownloadCenter::changed, this, &DownloadForm::Refresh);
  connect(m_center, &DownloadCenter::notice, m_notice, &QLabel::setText);
  Refresh();
}

uint64_t DownloadForm::ChosenId() const {
  const QTreeWidgetItem* item = m_list->currentItem();
  return item ? item->data(0, kIdRole).toULongLong() : 0;
}

std::string DownloadForm::ChosenKey() const {
  const QTreeWidgetItem* item = m_list->currentItem();
  return item ? item->data(0, kKeyRole).toString().toStdString() : std::string();
}

void DownloadForm::Refresh() {
  const DownloadSnapshot snapshot = m_center->Snapshot();
  // The list is cleared and built again, so the choice is carried by key; a job and the kept
  // lesson it becomes share that key.
  const std::string chosen = ChosenKey();
  m_list->clear();
  for (const DownloadRow& row : snapshot.rows) {
    // Held over known size, capped at 100, and 0 while the size is unknown: 300 of 1200 bytes
    // gives 25.
    const int percent =
        row.size == 0 ? 0 : static_cast<int>(std::min<uint64_t>(100, row.held * 100 / row.size));
    auto* item = new QTreeWidgetItem(
        {Q(row.title), SizeText(row.size), QString::number(percent) + "%",
         row.bytesPerSecond > 0 ? SizeText(static_cast<uint64_t>(row.bytesPerSecond)) + "/s"
                                : QString(),
         StateText(row)});
    item->setData(0, kIdRole, QVariant::fromValue<qulonglong>(row.id));
    item->setData(0, kKeyRole, Q(row.key));
    item->setData(0, kStateRole, static_cast<int>(row.jobState));
    item->setToolTip(0, Q(KeepStatusTip(row.status)));
    item->setToolTip(4, StateText(row));
    m_list->addTopLevelItem(item);
    if (row.key == chosen) m_list->setCurrentItem(item);
  }
  // When the chosen key is gone, or nothing was chosen, the first row becomes current.
  if (!m_list->currentItem() && m_list->topLevelItemCount() > 0) {
    m_list->setCurrentItem(m_list->topLevelItem(0));
  }
  m_totals->setText(QStringLiteral("本机已保存：%1　　磁盘可用空间：%2")
                        .arg(SizeText(snapshot.keptBytes), SizeText(snapshot.freeBytes)));
  // Progress comes four times a second: what the user is typing stays.
  if (!m_limit->hasFocus()) m_limit->setValue(snapshot.storageLimit / kGigabyte);
  // A store error is set again at every refresh, over any other notice.
  if (!snapshot.storeError.empty()) m_notice->setText(Q(snapshot.storeError));
  UpdateButtons();
}

void DownloadForm::UpdateButtons() {
  const QTreeWidgetItem* item = m_list->currentItem();
  // Only job rows have a nonzero id; kept lessons (id 0) take just remove and check.
  const bool job = item && ChosenId() != 0;
  const auto state = static_cast<JobState>(item ? item->data(0, kStateRole).toInt() : 0);
  m_pause->setEnabled(job && (state == JobState::Running || state == JobState::Waiting));
  m_resume->setEnabled(job && (state == JobState::Paused || state == JobState::Failed));
  m_cancel->setEnabled(job);
  m_remove->setEnabled(item && !job);
  m_check->setEnabled(item && !job);
}

}  // namespace zorva
