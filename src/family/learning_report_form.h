#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"
#include "family/learning_record.h"
#include "family/week_report.h"

class QBarSet;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace zorva {

class Clock;

// "学习记录": a learner of this copy chosen from a list, their week as a bar
// chart of minutes per day (lessons and program items apart), the week's
// totals, the lessons finished with their dates and the last activity.
// Earlier weeks are one press back; the week exports as CSV and the chart
// as a picture (PNG) or a PDF.
class learning_report_form : public QDialog {
 public:
  // learner: the folder name of the learner to show first (the signed-in
  // one), or empty for the first in the list.
  learning_report_form(const Text& learner, const Clock& clock, QWidget* parent = nullptr);
  ~learning_report_form() override;

  // Shows the learner's week that begins on monday (a day number).
  void ShowWeek(int64_t monday);
  void ShowLearner(const Text& learner);
  const WeekReport& Week() const { return m_week; }
  // Writes the shown week; false (with the reason in *error) when the file
  // cannot be written.
  bool ExportCsv(const QString& path, QString* error) const;
  // The chart as a PDF when path ends in ".pdf", a PNG otherwise.
  bool ExportChart(const QString& path, QString* error) const;

 private:
  void Refresh();
  void OnExportCsv();
  void OnExportChart();

  const Clock& m_clock;
  std::vector<Text> m_learners;
  Text m_learner;
  LearningRecord m_record;
  WeekReport m_week;
  QComboBox* m_learnerBox = nullptr;
  QLabel* m_weekLabel = nullptr;
  QPushButton* m_nextWeek = nullptr;
  QChart* m_chart = nullptr;
  QChartView* m_chartView = nullptr;
  QLabel* m_totals = nullptr;
  QListWidget* m_finished = nullptr;
  QLabel* m_lastActivity = nullptr;
};

// Opens the window over owner, modal to it.
void ShowLearningReport(QWidget* owner, const Text& learner);

}  // namespace zorva
