/*
 * Watches one learner's session against the daily limit. A timer ticks the learning recorder,
 * rereads the parent's settings every few ticks and shows the one-minute notice. The start and
 * page-end checks answer the player, and event filters pass window minimising and learner-facing
 * message boxes to the recorder. Every decision ticks the recorder first, so today's seconds are
 * current.
 */
#include "family/family_watch.h"

#include <signal.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>

#include <cerrno>
#include <cstdlib>

#include "family/family_clock.h"
#include "family/family_files.h"
#include "family/learning_record.h"
#include "platform/learner_folder.h"
#include "platform/qt_text.h"

namespace zorva {

namespace {

// Settings a parent changes while the learner plays take effect within
// this many ticks.
constexpr int kTicksPerReload = 10;
constexpr char kNoticeName[] = "familyNotice";

FamilyWatch* g_current = nullptr;

// Signal 0 only probes for the process, and EPERM means it exists under another user; a pid of
// zero or less would address process groups, so it is refused.
bool ProcessRuns(int64_t pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::unique_ptr<Clock> ChosenClock(std::unique_ptr<Clock> clock) {
  return clock ? std::move(clock) : MakeSystemClock();
}

}  // namespace

// The recorder is given *m_clock, so m_clock must be declared before m_recorder. An empty
// learnerFolder gives the recorder an empty path.
FamilyWatch::FamilyWatch(const Text& userName, const Text& learnerFolder, QWidget* window,
                         std::unique_ptr<Clock> clock)
    : m_learner(LearnerFolderName(userName)),
      m_clock(ChosenClock(std::move(clock))),
      m_recorder(
          learnerFolder.IsEmpty() ? std::string() : learnerFolder.str() + "/" + kRecordFileName,
          *m_clock),
      m_window(window) {
  ReloadSettings();
  if (window) window->installEventFilter(this);
  // The window's events now pass through both filters, so the same state change can arrive twice.
  qApp->installEventFilter(this);
  connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
  m_timer.start(kTickMs);
  // Current returns the newest watch; an older one destroyed later leaves it in place.
  g_current = this;
}

FamilyWatch::~FamilyWatch() {
  qApp->removeEventFilter(this);
  if (g_current == this) g_current = nullptr;
}

FamilyWatch* FamilyWatch::Current() { return g_current; }

void FamilyWatch::ReloadSettings() {
  m_settings = ReadParentSettings(ParentSettingsPath().str());
  m_ticksSinceReload = 0;
}

LimitQuestion FamilyWatch::Question(Activity what, bool starting) const {
  const int64_t today = m_recorder.Today();
  const LearningDay* day = m_recorder.Record().FindDay(today);
  LimitQuestion question;
  question.activity = what;
  question.starting = starting;
  question.lessonSeconds = day ? day->lessonSeconds : 0;
  question.programSeconds = day ? day->programSeconds : 0;
  question.bothSeconds = day ? day->bothSeconds : 0;
  question.weekend = Weekday(today) >= 5;
  question.extraMinutes = m_settings.ExtraMinutes(m_learner, today);
  // The notice counts as given only for the same day and the same extra minutes, so extra time
  // granted after a notice earns a new one.
  question.noticeGiven = m_noticeDay == today && m_noticeExtra == question.extraMinutes;
  return question;
}

void FamilyWatch::OnLessonStarted(const Text& title) {
  m_lessonPlaying = true;
  m_recorder.OnLessonStarted(title);
}

void FamilyWatch::OnPagePlayed() { m_recorder.OnPagePlayed(); }

void FamilyWatch::OnLessonFinished() {
  m_lessonPlaying = false;
  m_recorder.OnLessonFinished();
}

void FamilyWatch::OnLessonStopped() {
  m_lessonPlaying = false;
  m_recorder.OnLessonStopped();
}

void FamilyWatch::OnPaused(bool paused) { m_recorder.OnPaused(paused); }

void FamilyWatch::OnProgramStarted(const Text& name, int64_t pid) {
  // The recorder polls this to learn whether the started program still runs.
  m_recorder.OnProgramStarted(name, [pid] { return ProcessRuns(pid); });
}

bool FamilyWatch::RefuseStart(Activity what) {
  // A start rereads settings first, so a limit the parent just set applies at once.
  ReloadSettings();
  // Ticking first brings today's used seconds up to now.
  m_recorder.Tick();
  const LimitAnswer answer = DecideLimit(m_settings.LimitOf(m_learner), Question(what, true));
  return answer == LimitAnswer::RefuseStart;
}

bool FamilyWatch::StopAtPageEnd() {
  m_recorder.Tick();
  const LimitAnswer answer =
      DecideLimit(m_settings.LimitOf(m_learner), Question(Activity::Lesson, false));
  return answer == LimitAnswer::StopAtPageEnd;
}

void FamilyWatch::Tick() {
  // ReloadSettings also resets this count, so a start check delays the next timed reload.
  if (++m_ticksSinceReload >= kTicksPerReload) ReloadSettings();
  m_recorder.Tick();
  const bool lesson = m_lessonPlaying && m_recorder.LessonCounting();
  // Nothing is decided while neither a counting lesson nor a program runs.
  if (!lesson && !m_recorder.ProgramRunning()) return;
  const LimitAnswer answer =
      DecideLimit(m_settings.LimitOf(m_learner),
                  Question(lesson ? Activity::Lesson : Activity::Program, false));
  if (answer == LimitAnswer::Notice) ShowNotice();
}

void FamilyWatch::ShowNotice() {
  qInfo("zorva: one minute of today's time is left");
  const LimitQuestion question = Question(Activity::Lesson, false);
  m_noticeDay = m_recorder.Today();
  m_noticeExtra = question.extraMinutes;
  // Not modal: the lesson plays on to the end of its minute.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"),
                              QStringLiteral("还有一分钟，今天的时间就用完了。"), QMessageBox::Ok,
                              m_window);
  box->setObjectName(kNoticeName);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Non-modal so nothing blocks. Its object name keeps the filter from counting it as a box the
  // learner must answer.
  box->setModal(false);
  box->show();
}

bool FamilyWatch::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == m_window && type == QEvent::WindowStateChange) {
    const bool minimised = m_window->isMinimized();
    // Because of the double delivery, only an actual change is passed on.
    if (minimised != m_recorder.Minimised()) m_recorder.OnMinimised(minimised);
  } else if ((type == QEvent::Show || type == QEvent::Hide) &&
             watched->objectName() != kNoticeName && qobject_cast<QMessageBox*>(watched)) {
    // A box the learner must answer: the lesson waits, and so does its
    // time. A box shown again (a window manager's restore) counts once.
    const bool open = type == QEvent::Show;
    // A Show for a box already counted, or a Hide for one not counted, changes nothing.
    if (open == m_openBoxes.contains(watched)) return QObject::eventFilter(watched, event);
    if (open) {
      m_openBoxes.insert(watched);
      // A box deleted while it shows sends no Hide: its end must not be
      // missed, or lesson time would stop counting for good.
      connect(watched, &QObject::destroyed, this, [this, watched] {
        // remove's result keeps a box that was already hidden from being ended twice.
        if (m_openBoxes.remove(watched)) m_recorder.OnMessageBox(false);
      });
    } else {
      m_openBoxes.remove(watched);
    }
    // Each opening reaches the recorder once, and its end once, whether by Hide or by destruction.
    m_recorder.OnMessageBox(open);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zorva
