/*
 * Gates the family settings behind the parent PIN and presents the per-learner limits dialog.
 * AskParentPin either checks the stored PIN or sets a new one after a confirmed second entry. The
 * dialog reads the settings once into m_settings. Switching learner stores the shown controls
 * (TakeControls) before loading the next learner's (FillControls), and Save writes all of
 * m_settings. GiveExtraMinutes instead writes only the extras, from a fresh read of the file.
 * After each write, any running FamilyWatch reloads.
 */
#include "family/parent_settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/cp936.h"
#include "family/family_clock.h"
#include "family/family_files.h"
#include "family/family_watch.h"
#include "family/learning_record.h"
#include "family/parent_pin.h"
#include "family/week_report.h"
#include "platform/message_box.h"
#include "platform/owner_modal.h"
#include "platform/qt_text.h"

namespace zorva {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Allows 0 to kMostLimitMinutes in steps of 5; 0 shows the special text rather than a count of
// minutes.
QSpinBox* MinutesBox(QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setRange(0, kMostLimitMinutes);
  box->setSingleStep(5);
  box->setSuffix(QStringLiteral(" 分钟"));
  box->setSpecialValueText(QStringLiteral("不能用"));
  return box;
}

// The PIN typed into a line that hides it; nothing when the parent gave up.
std::optional<std::string> AskPinText(QWidget* owner, const QString& prompt) {
  QInputDialog dialog(owner);
  dialog.setWindowTitle(QStringLiteral("家长密码"));
  dialog.setLabelText(prompt);
  dialog.setTextEchoMode(QLineEdit::Password);
  // The digits-only hint only limits the input method; IsWellFormedPin does the real check.
  dialog.setInputMethodHints(Qt::ImhDigitsOnly);
  // With an owner the dialog is modal to it; without one it runs as a plain modal dialog.
  const int result = owner ? ExecModalToOwner(dialog, *owner) : dialog.exec();
  if (result != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

}  // namespace

bool AskParentPin(QWidget* owner) {
  const std::string path = ParentPinPath().str();
  // When a PIN exists the parent gets one try; a wrong PIN shows a message and opens nothing.
  if (PinIsSet(path)) {
    const std::optional<std::string> pin = AskPinText(owner, QStringLiteral("请输入家长密码："));
    if (!pin) return false;
    if (CheckPin(path, *pin)) return true;
    ShowMessage(FromUtf8("家长密码不对。"), owner);
    return false;
  }
  const std::optional<std::string> pin =
      AskPinText(owner, QStringLiteral("第一次使用家长设置，请设定家长密码（4 到 12 位数字）："));
  if (!pin) return false;
  // The new PIN is checked before the second entry is asked for, so a badly formed PIN is refused
  // at once.
  if (!IsWellFormedPin(*pin)) {
    ShowMessage(FromUtf8("家长密码要用 4 到 12 位数字。"), owner);
    return false;
  }
  const std::optional<std::string> again = AskPinText(owner, QStringLiteral("请再输入一次："));
  if (!again) return false;
  if (*again != *pin) {
    ShowMessage(FromUtf8("两次输入的密码不一样。"), owner);
    return false;
  }
  // The parent folder must open before the PIN file is written into it; either failure leaves no
  // PIN set.
  if (!OpenParentFolder() || !SetPin(path, *pin)) {
    ShowMessage(FromUtf8("无法保存家长密码。"), owner);
    return false;
  }
  return true;
}

parent_settings_form::parent_settings_form(const Text& learner, const Clock& clock, QWidget* parent)
    : QDialog(parent),
      m_clock(clock),
      m_learners(LearnersOfThisCopy()),
      m_settings(ReadParentSettings(ParentSettingsPath().str())) {
  setWindowTitle(QStringLiteral("家长设置"));
  setObjectName(QStringLiteral("parent_settings_form"));
  auto* layout = new QVBoxLayout(this);

  auto* form = new QFormLayout;
  m_learnerBox = new QComboBox(this);
  // The items are added before the index-change handler is connected below, so filling the list
  // runs no TakeControls.
  for (const Text& name : m_learners) m_learnerBox->addItem(Q(name.str()));
  form->addRow(QStringLiteral("学习者(&L)："), m_learnerBox);
  layout->addLayout(form);

  m_limited = new QCheckBox(QStringLiteral("限制每天的时间(&D)"), this);
  layout->addWidget(m_limited);
  auto* how = new QGroupBox(QStringLiteral("怎样算时间"), this);
  auto* howLayout = new QVBoxLayout(how);
  m_together = new QRadioButton(QStringLiteral("课程和程序一起算(&T)"), how);
  m_apart = new QRadioButton(QStringLiteral("课程和程序分开算(&A)"), how);
  howLayout->addWidget(m_together);
  howLayout->addWidget(m_apart);
  layout->addWidget(how);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("平日（周一到周五）"), this), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("周末（周六、周日）"), this), 0, 2);
  m_lessonsLabel = new QLabel(this);
  m_programsLabel = new QLabel(QStringLiteral("程序(&P)："), this);
  m_lessonsWeekday = MinutesBox(this);
  m_lessonsWeekend = MinutesBox(this);
  m_programsWeekday = MinutesBox(this);
  m_programsWeekend = MinutesBox(this);
  m_lessonsLabel->setBuddy(m_lessonsWeekday);
  m_programsLabel->setBuddy(m_programsWeekday);
  grid->addWidget(m_lessonsLabel, 1, 0);
  grid->addWidget(m_lessonsWeekday, 1, 1);
  grid->addWidget(m_lessonsWeekend, 1, 2);
  grid->addWidget(m_programsLabel, 2, 0);
  grid->addWidget(m_programsWeekday, 2, 1);
  grid->addWidget(m_programsWeekend, 2, 2);
  layout->addLayout(grid);

  m_today = new QLabel(this);
  layout->addWidget(m_today);
  auto* extra = new QPushButton(QStringLiteral("今天再给 15 分钟(&E)"), this);
  layout->addWidget(extra, 0, Qt::AlignLeft);
  auto* help = new QLabel(
      QStringLiteral(
          "忘记家长密码时，删除程序文件夹里的 parent/pin 文件，再打开家长设置就能设定新密码。"),
      this);
  help->setWordWrap(true);
  layout->addWidget(help);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("保存(&S)"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);

  connect(m_learnerBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    // TakeControls runs while m_learner is still the previous learner, so their edits are kept
    // before ShowLearner replaces m_learner.
    TakeControls();
    if (index >= 0 && index < static_cast<int>(m_learners.size())) ShowLearner(m_learners[index]);
  });
  connect(m_limited, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(m_together, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(extra, &QPushButton::clicked, this, [this] { GiveExtraMinutes(); });
  // A failed Save leaves the dialog open, after its message.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Save()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Falls back to the first learner, or to an empty name when there are none. An empty name
  // disables the limit controls and makes TakeControls and GiveExtraMinutes do nothing.
  const auto found = std::find(m_learners.begin(), m_learners.end(), learner);
  ShowLearner(found != m_learners.end() ? learner
              : m_learners.empty()      ? Text()
                                        : m_learners.front());
  m_learnerBox->setFocus();
}

parent_settings_form::~parent_settings_form() = default;

void parent_settings_form::ShowLearner(const Text& learner) {
  m_learner = learner;
  const auto found = std::find(m_learners.begin(), m_learners.end(), learner);
  if (found != m_learners.end()) {
    // Blocked so that selecting the item does not run the index-change handler, which would call
    // TakeControls and then ShowLearner again.
    const QSignalBlocker quiet(m_learnerBox);
    m_learnerBox->setCurrentIndex(static_cast<int>(found - m_learners.begin()));
  }
  // A learner missing from the list still becomes m_learner, and the combo box keeps its old
  // selection.
  FillControls();
}

void parent_settings_form::FillControls() {
  const DailyLimit limit = m_settings.LimitOf(m_learner);
  // Keeps the toggled handler from running while the box is set; UpdateEnabled is called
  // explicitly below.
  const QSignalBlocker quiet(m_limited);
  m_limited->setChecked(limit.IsSet());
  (limit.together ? m_together : m_apart)->setChecked(true);
  // An unset allowance shows the hour a parent most likely wants.
  const auto show = [](QSpinBox* box, int minutes) { box->setValue(minutes < 0 ? 60 : minutes); };
  show(m_lessonsWeekday, limit.lessonsWeekday);
  show(m_lessonsWeekend, limit.lessonsWeekend);
  show(m_programsWeekday, limit.programsWeekday);
  show(m_programsWeekend, limit.programsWeekend);
  UpdateEnabled();
  UpdateToday();
}

void parent_settings_form::TakeControls() {
  if (m_learner.IsEmpty()) return;
  if (!m_limited->isChecked()) {
    m_settings.limits.erase(m_learner);
    return;
  }
  DailyLimit limit;
  limit.together = m_together->isChecked();
  limit.lessonsWeekday = m_lessonsWeekday->value();
  limit.lessonsWeekend = m_lessonsWeekend->value();
  // When counted together, the lesson boxes hold the shared allowance, and the program fields keep
  // the values DailyLimit starts with.
  if (!limit.together) {
    limit.programsWeekday = m_programsWeekday->value();
    limit.programsWeekend = m_programsWeekend->value();
  }
  m_settings.limits[m_learner] = limit;
}

void parent_settings_form::UpdateEnabled() {
  // Nothing can be edited without a learner, even when the box is checked.
  const bool limited = m_limited->isChecked() && !m_learner.IsEmpty();
  const bool apart = m_apart->isChecked();
  m_together->setEnabled(limited);
  m_apart->setEnabled(limited);
  m_lessonsLabel->setText(apart ? QStringLiteral("课程(&M)：")
                                : QStringLiteral("课程和程序(&M)："));
  m_lessonsWeekday->setEnabled(limited);
  m_lessonsWeekend->setEnabled(limited);
  // The program boxes matter only when lessons and programs are counted apart.
  m_programsLabel->setEnabled(limited && apart);
  m_programsWeekday->setEnabled(limited && apart);
  m_programsWeekend->setEnabled(limited && apart);
}

void parent_settings_form::UpdateToday() {
  const int64_t today = DayOf(m_clock.LocalSeconds());
  // The learner's record is read from disk on each update; a day with no entry shows 0 minutes.
  const LearningRecord record = ReadLearnerRecord(m_learner);
  const LearningDay* day = record.FindDay(today);
  m_today->setText(
      QStringLiteral("今天（%1）已用：课程 %2 分钟，程序 %3 分钟；今天另给了 %4 分钟。")
          .arg(ToQString(WeekdayName(Weekday(today))))
          .arg(Minutes(day ? day->lessonSeconds : 0))
          .arg(Minutes(day ? day->programSeconds : 0))
          .arg(m_settings.ExtraMinutes(m_learner, today)));
}

bool parent_settings_form::Save() {
  // Stores the shown learner's controls first, so edits not yet switched away from are saved too.
  TakeControls();
  if (!OpenParentFolder() || !WriteParentSettings(ParentSettingsPath().str(), m_settings)) {
    ShowMessage(FromUtf8("无法保存家长设置。"), this);
    return false;
  }
  // Any running watcher rereads the file so new limits take effect without a restart.
  if (FamilyWatch* watch = FamilyWatch::Current()) watch->ReloadSettings();
  return true;
}

bool parent_settings_form::GiveExtraMinutes() {
  if (m_learner.IsEmpty()) return false;
  // Only the extra minutes change on disk; the limits wait for Save.
  ParentSettings onDisk = ReadParentSettings(ParentSettingsPath().str());
  const int64_t today = DayOf(m_clock.LocalSeconds());
  // Adds kExtraMinutes; a total already at 1435 becomes 1440 because of the cap in AddExtra.
  onDisk.AddExtra(m_learner, today, kExtraMinutes);
  if (!OpenParentFolder() || !WriteParentSettings(ParentSettingsPath().str(), onDisk)) {
    ShowMessage(FromUtf8("无法保存家长设置。"), this);
    return false;
  }
  // Copies the extras back so that a later Save writes these, not the older extras read when the
  // dialog opened.
  m_settings.extras = onDisk.extras;
  if (FamilyWatch* watch = FamilyWatch::Current()) watch->ReloadSettings();
  UpdateToday();
  return true;
}

void ShowParentSettings(QWidget* owner, const Text& learner) {
  // Nothing is shown unless the PIN was given or a new one was set.
  if (!AskParentPin(owner)) return;
  // The clock is declared before the form, so it outlives the form, which holds only a reference
  // to it.
  const std::unique_ptr<Clock> clock = MakeSystemClock();
  parent_settings_form form(learner, *clock, owner);
  if (owner) {
    ExecModalToOwner(form, *owner);
  } else {
    form.exec();
  }
}

}  // namespace zorva
