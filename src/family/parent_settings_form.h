#pragma once

#include <QDialog>

#include <vector>

#include "core/text.h"
#include "family/parent_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zorva {

class Clock;

// "家长设置": for each learner of this copy, whether the day is limited,
// the minutes on weekdays and at the weekend, lessons and program items
// together or apart, and 15 more minutes for today. Shown only after the
// parent PIN (ShowParentSettings asks for it).
class parent_settings_form : public QDialog {
 public:
  parent_settings_form(const Text& learner, const Clock& clock, QWidget* parent = nullptr);
  ~parent_settings_form() override;

  void ShowLearner(const Text& learner);
  // Takes the controls into the settings and writes them; false, with a
  // message, when the file cannot be written.
  bool Save();
  // 15 more minutes today for the learner shown, written at once.
  bool GiveExtraMinutes();
  const ParentSettings& Settings() const { return m_settings; }

 private:
  void FillControls();
  void TakeControls();
  void UpdateEnabled();
  void UpdateToday();

  const Clock& m_clock;
  std::vector<Text> m_learners;
  Text m_learner;
  ParentSettings m_settings;
  QComboBox* m_learnerBox = nullptr;
  QCheckBox* m_limited = nullptr;
  QRadioButton* m_together = nullptr;
  QRadioButton* m_apart = nullptr;
  QSpinBox* m_lessonsWeekday = nullptr;
  QSpinBox* m_lessonsWeekend = nullptr;
  QSpinBox* m_programsWeekday = nullptr;
  QSpinBox* m_programsWeekend = nullptr;
  QLabel* m_lessonsLabel = nullptr;
  QLabel* m_programsLabel = nullptr;
  QLabel* m_today = nullptr;
};

// Asks for the parent PIN (to be set first when there is none yet) and
// then shows the settings, modal to owner. A wrong PIN shows nothing.
void ShowParentSettings(QWidget* owner, const Text& learner);

// The PIN question alone: true when the parent gave the right PIN (or set
// a new one).
bool AskParentPin(QWidget* owner);

}  // namespace zorva
