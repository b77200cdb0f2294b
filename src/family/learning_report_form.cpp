/*
 * Shows one learner's week as a dialog: a bar chart of lesson and program minutes per day, weekly
 * totals, the lessons finished that week and the last activity, with export to CSV, PNG or PDF.
 * The constructor builds the widgets and picks the starting learner and the current week.
 * ShowLearner reads that learner's record once; a change of learner or of week ends in Refresh,
 * which rebuilds the week report and every display from m_record and m_week.monday. Exports write
 * the week and chart shown at that moment. ShowLearningReport first saves the running watch's
 * record, so that the file read is current, then runs the dialog modally.
 */
#include "family/learning_report_form.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <string>

#include "core/cp936.h"
#include "core/pending_file.h"
#include "family/family_clock.h"
#include "family/family_files.h"
#include "family/family_watch.h"
#include "platform/message_box.h"
#include "platform/owner_modal.h"
#include "platform/qt_text.h"

namespace zorva {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// On failure the error text is set only when a pointer is given, and false is returned.
bool WriteChosenFile(const QString& path, std::string_view bytes, QString* error) {
  if (WriteFileWhole(path.toStdString(), bytes, PendingFile::Mode::AsCreated())) return true;
  if (error) *error = QStringLiteral("无法写入文件：%1").arg(path);
  return false;
}

}  // namespace

learning_report_form::learning_report_form(const Text& learner, const Clock& clock, QWidget* parent)
    : QDialog(parent), m_clock(clock), m_learners(LearnersOfThisCopy()) {
  setWindowTitle(QStringLiteral("学习记录"));
  setObjectName(QStringLiteral("learning_report_form"));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* learnerLabel = new QLabel(QStringLiteral("学习者(&L)："), this);
  m_learnerBox = new QComboBox(this);
  learnerLabel->setBuddy(m_learnerBox);
  for (const Text& name : m_learners) m_learnerBox->addItem(Q(name.str()));
  auto* previous = new QPushButton(QStringLiteral("上一周(&P)"), this);
  m_nextWeek = new QPushButton(QStringLiteral("下一周(&N)"), this);
  m_weekLabel = new QLabel(this);
  top->addWidget(learnerLabel);
  top->addWidget(m_learnerBox, 1);
  top->addSpacing(16);
  top->addWidget(previous);
  top->addWidget(m_weekLabel);
  top->addWidget(m_nextWeek);
  layout->addLayout(top);

  m_chart = new QChart;
  m_chart->setAnimationOptions(QChart::NoAnimation);
  m_chart->legend()->setAlignment(Qt::AlignBottom);
  m_chartView = new QChartView(m_chart, this);
  m_chartView->setRenderHint(QPainter::Antialiasing);
  m_chartView->setMinimumSize(800, 320);
  m_chartView->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(m_chartView, 1);

  m_totals = new QLabel(this);
  m_totals->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_totals);
  auto* finishedLabel = new QLabel(QStringLiteral("本周学完的课程(&F)："), this);
  m_finished = new QListWidget(this);
  m_finished->setMaximumHeight(110);
  finishedLabel->setBuddy(m_finished);
  layout->addWidget(finishedLabel);
  layout->addWidget(m_finished);
  m_lastActivity = new QLabel(this);
  layout->addWidget(m_lastActivity);

  auto* buttons = new QDialogButtonBox(this);
  auto* csv = buttons->addButton(QStringLiteral("导出表格(&C)..."), QDialogButtonBox::ActionRole);
  auto* picture =
      buttons->addButton(QStringLiteral("导出图表(&I)..."), QDialogButtonBox::ActionRole);
  buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);

  // The week buttons step seven days; ShowWeek brings any day back to its week start.
  connect(previous, &QPushButton::clicked, this, [this] { ShowWeek(m_week.monday - 7); });
  connect(m_nextWeek, &QPushButton::clicked, this, [this] { ShowWeek(m_week.monday + 7); });
  connect(csv, &QPushButton::clicked, this, [this] { OnExportCsv(); });
  connect(picture, &QPushButton::clicked, this, [this] { OnExportChart(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The range check also covers -1, which the box reports when it has no current item.
  connect(m_learnerBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(m_learners.size())) ShowLearner(m_learners[index]);
  });

  // The week is set before ShowLearner, since Refresh builds its report from m_week.monday.
  m_week.monday = WeekStart(DayOf(m_clock.LocalSeconds()));
  const auto found = std::find(m_learners.begin(), m_learners.end(), learner);
  // The asked-for learner when known, else the first one, else an empty name, which gives the "no
  // record" chart title.
  const Text first = found != m_learners.end() ? learner
                     : m_learners.empty()      ? Text()
                                               : m_learners.front();
  ShowLearner(first);
  m_learnerBox->setFocus();
}

learning_report_form::~learning_report_form() = default;

void learning_report_form::ShowLearner(const Text& learner) {
  m_learner = learner;
  const auto found = std::find(m_learners.begin(), m_learners.end(), learner);
  if (found != m_learners.end()) {
    // Signals are blocked so that setting the index does not call ShowLearner again.
    const QSignalBlocker quiet(m_learnerBox);
    m_learnerBox->setCurrentIndex(static_cast<int>(found - m_learners.begin()));
  }
  m_record = ReadLearnerRecord(learner);
  Refresh();
}

void learning_report_form::ShowWeek(int64_t monday) {
  m_week.monday = WeekStart(monday);
  Refresh();
}

void learning_report_form::Refresh() {
  m_week = BuildWeekReport(m_record, m_week.monday);
  const int64_t thisWeek = WeekStart(DayOf(m_clock.LocalSeconds()));
  // The next-week button is off at the current week, so later weeks cannot be shown.
  m_nextWeek->setEnabled(m_week.monday < thisWeek);
  m_weekLabel->setText(
      QStringLiteral("%1 至 %2").arg(Q(DateText(m_week.monday)), Q(DateText(m_week.monday + 6))));

  m_chart->removeAllSeries();
  // The chart no longer owns a removed axis, so each one is deleted here.
  for (QAbstractAxis* axis : m_chart->axes()) {
    m_chart->removeAxis(axis);
    delete axis;
  }
  auto* lessons = new QBarSet(QStringLiteral("课程（分钟）"));
  auto* programs = new QBarSet(QStringLiteral("程序（分钟）"));
  QStringList categories;
  int most = 0;
  for (int i = 0; i < 7; ++i) {
    const LearningDay& day = m_week.days[i];
    *lessons << Minutes(day.lessonSeconds);
    *programs << Minutes(day.programSeconds);
    most = std::max({most, Minutes(day.lessonSeconds), Minutes(day.programSeconds)});
    // "周一 3/2": the week's dates stand above the chart in full.
    const std::string date = DateText(day.day);
    categories << QStringLiteral("周%1 %2/%3")
                      .arg(QStringLiteral("一二三四五六日").at(i))
                      .arg(std::stoi(date.substr(5, 2)))
                      .arg(std::stoi(date.substr(8, 2)));
  }
  auto* series = new QBarSeries;
  series->append(lessons);
  series->append(programs);
  series->setLabelsVisible(true);
  m_chart->addSeries(series);
  auto* days = new QBarCategoryAxis;
  days->append(categories);
  m_chart->addAxis(days, Qt::AlignBottom);
  series->attachAxis(days);
  auto* minutes = new QValueAxis;
  // Headroom of a fifth plus one: a most of 50 minutes gives 61, and any week gives at least 10;
  // applyNiceNumbers then rounds the range.
  minutes->setRange(0, std::max(10, most + most / 5 + 1));
  minutes->setTickCount(6);
  minutes->applyNiceNumbers();
  minutes->setLabelFormat(QStringLiteral("%d"));
  minutes->setTitleText(QStringLiteral("分钟"));
  m_chart->addAxis(minutes, Qt::AlignLeft);
  series->attachAxis(minutes);
  m_chart->setTitle(m_learner.IsEmpty() ? QStringLiteral("还没有学习者的记录")
                                        : QStringLiteral("%1 的一周").arg(Q(m_learner.str())));

  const LearningDay& total = m_week.total;
  m_totals->setText(QStringLiteral("本周合计：课程 %1 分钟，程序 %2 分钟；开始 %3 课，学完 %4 "
                                   "课，看过 %5 页，启动程序 %6 次。")
                        .arg(Minutes(total.lessonSeconds))
                        .arg(Minutes(total.programSeconds))
                        .arg(total.lessonsStarted)
                        .arg(total.lessonsFinished)
                        .arg(total.pagesSeen)
                        .arg(total.programsStarted));
  m_finished->clear();
  for (const FinishedLesson& lesson : m_week.finished)
    m_finished->addItem(Q(DateText(lesson.day)) + QStringLiteral("  ") + ToQString(lesson.title));
  if (m_week.finished.empty()) m_finished->addItem(QStringLiteral("（没有）"));
  // A lastActivity of 0 means nothing was ever counted.
  m_lastActivity->setText(
      m_record.lastActivity > 0
          ? QStringLiteral("最后活动：%1  %2")
                .arg(Q(LocalTimeText(m_record.lastActivity)), ToQString(m_record.lastWhat))
          : QStringLiteral("最后活动：（没有）"));
}

bool learning_report_form::ExportCsv(const QString& path, QString* error) const {
  return WriteChosenFile(path, ComposeWeekCsv(m_week, FromUtf8(m_learner.view())), error);
}

bool learning_report_form::ExportChart(const QString& path, QString* error) const {
  QByteArray bytes;
  // The extension decides the format, ignoring case; anything other than .pdf is saved as PNG.
  if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setTitle(m_chart->title());
    pdf.setPageOrientation(QPageLayout::Landscape);
    QPainter painter(&pdf);
    m_chartView->render(&painter, QRectF(painter.viewport()));
    painter.end();
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    m_chartView->grab().save(&buffer, "PNG");
  }
  // No bytes means rendering or encoding failed, and no file is written.
  if (bytes.isEmpty()) {
    if (error) *error = QStringLiteral("无法生成图表。");
    return false;
  }
  return WriteChosenFile(path, std::string_view(bytes.constData(), bytes.size()), error);
}

void learning_report_form::OnExportCsv() {
  const QString name =
      QStringLiteral("%1-%2.csv").arg(Q(m_learner.str()), Q(DateText(m_week.monday)));
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出表格"), name,
                                                    QStringLiteral("CSV 表格 (*.csv)"));
  QString error;
  // A cancelled dialog returns an empty path, and nothing happens.
  if (!path.isEmpty() && !ExportCsv(path, &error)) ShowMessage(FromQString(error), this);
}

void learning_report_form::OnExportChart() {
  const QString name =
      QStringLiteral("%1-%2.png").arg(Q(m_learner.str()), Q(DateText(m_week.monday)));
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("导出图表"), name, QStringLiteral("PNG 图片 (*.png);;PDF 文件 (*.pdf)"));
  QString error;
  if (!path.isEmpty() && !ExportChart(path, &error)) ShowMessage(FromQString(error), this);
}

void ShowLearningReport(QWidget* owner, const Text& learner) {
  // The record on disk may be up to a minute behind the learner's.
  if (FamilyWatch* watch = FamilyWatch::Current()) watch->SaveNow();
  // The clock lives until this function returns, so it outlives the form, which holds a reference
  // to it.
  const std::unique_ptr<Clock> clock = MakeSystemClock();
  learning_report_form form(learner, *clock, owner);
  // With an owner the dialog runs modal to that owner; without one, as a plain modal dialog.
  if (owner) {
    ExecModalToOwner(form, *owner);
  } else {
    form.exec();
  }
}

}  // namespace zorva
