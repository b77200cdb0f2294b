#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "app/message_form.h"
#include "controls/artwork.h"
#include "core/cp936.h"
#include "family/family_menu.h"
#include "feedback/gonggao_form.h"
#include "feedback/say_to_us_form.h"
#include "lessons/download_center.h"
#include "lessons/download_form.h"
#include "lessons/learner.h"
#include "lessons/lesson_form.h"
#include "net/toolkit.h"
#include "platform/message_box.h"
#include "platform/owner_modal.h"
#include "platform/program_values.h"
#include "platform/qt_text.h"
#include "platform/quit.h"
#include "platform/shell.h"
#include "platform/window_frame.h"
#include "signin/login_form.h"
#include "ui_main_frame.h"

namespace zorva {

namespace {

int RunLoginDialog() {
  Clogin_form dialog;
  return dialog.exec();
}

lesson_form* NewLessonForm() { return new (std::nothrow) lesson_form; }

// The commands of the seven toolbar buttons after the second separator. No
// window handles them, so they stay disabled.
constexpr int kUnhandledCommands[] = {32873, 32859, 32782, 32805, 32800, 32872, 32870};

// The menu bar watches its window for a lone Alt (an Alt that is let go with
// no other key between). The key's events go to the focused control and
// reach the window only when nothing takes them, and the window system may
// report the press of Alt without the Alt modifier it sets: this hands the
// press to the frame as the menu bar expects it, from anywhere in the frame.
class AltToMenuBar : public QObject {
 public:
  explicit AltToMenuBar(QWidget* frame) : QObject(frame), m_frame(frame) {
    qApp->installEventFilter(this);
  }
  ~AltToMenuBar() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride || m_handing || !watched->isWidgetType())
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Alt ||
        (key->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) != Qt::NoModifier)
      return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != m_frame) return false;
    if (widget == m_frame && key->modifiers() == Qt::AltModifier) return false;
    m_handing = true;
    QKeyEvent alt(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(m_frame, &alt);
    m_handing = false;
    return false;
  }

 private:
  QWidget* m_frame;
  bool m_handing = false;
};

// The menu bar in the application's style, reached from the keyboard by a
// lone Alt as on the system the frame comes from, whatever the style says.
class MenuBarKeysStyle : public QProxyStyle {
 public:
  explicit MenuBarKeysStyle(QObject* parent) { setParent(parent); }
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

CMainFrame::CMainFrame(SignInGate signIn, LessonFormFactory makeLessonForm)
    : m_ui(std::make_unique<Ui::CMainFrame>()),
      m_signIn(signIn ? std::move(signIn) : SignInGate(RunLoginDialog)),
      m_makeLessonForm(makeLessonForm ? std::move(makeLessonForm)
                                      : LessonFormFactory(NewLessonForm)) {
  m_ui->setupUi(this);
  setWindowIcon(ProgramIcon());
  // The client area of a multiple-document frame: the windows that join
  // the frame later sit over it.
  setCentralWidget(new QMdiArea(this));
  // The creation rectangle covers the screen's free area, so the frame looks
  // the same where no window manager acts on the request to maximise it.
  if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());

  BindCommands();
  SetUpToolbarButtons();
  SetUpMenuKeys();
  SetUpRecentLessonsMenu();
  SetUpDownloadsMenu();
  SetUpFamilyMenu();
}

void CMainFrame::BindCommands() {
  const std::pair<QAction*, int> bound[] = {{m_ui->menuLearning, kCommandLearning},
                                            {m_ui->menuSuggestion, kCommandSuggestion},
                                            {m_ui->menuExit, kCommandExit},
                                            {m_ui->menuHelpPage, kCommandHelp},
                                            {m_ui->toolLearning, kCommandLearning},
                                            {m_ui->toolHelp, kCommandHelp},
                                            {m_ui->toolSuggestion, kCommandSuggestion},
                                            {m_ui->toolExit, kCommandExit}};
  for (const auto& [action, command] : bound) {
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, c = command] { OnCommand(c); });
  }
}

void CMainFrame::SetUpToolbarButtons() {
  // The images go in the toolbar's order: the four buttons with a command,
  // then the seven without.
  int image = 0;
  for (QAction* tool : {m_ui->toolLearning, m_ui->toolHelp, m_ui->toolSuggestion, m_ui->toolExit})
    tool->setIcon(QIcon(ToolbarImage(image++)));
  QAction* unhandled[] = {m_ui->tool32873, m_ui->tool32859, m_ui->tool32782, m_ui->tool32805,
                          m_ui->tool32800, m_ui->tool32872, m_ui->tool32870};
  for (size_t i = 0; i < std::size(unhandled); ++i) {
    unhandled[i]->setData(kUnhandledCommands[i]);
    unhandled[i]->setIcon(QIcon(ToolbarImage(image++)));
    unhandled[i]->setEnabled(false);
  }
}

void CMainFrame::SetUpRecentLessonsMenu() {
  m_recentLessons = new QMenu(QStringLiteral("最近学习的课程"), this);
  m_ui->menuFunctions->insertMenu(m_ui->menuSuggestion, m_recentLessons);
  connect(m_recentLessons, &QMenu::aboutToShow, this, &CMainFrame::FillRecentLessonsMenu);
  FillRecentLessonsMenu();
}

// "下载管理": the lessons being kept on this computer and the kept ones.
void CMainFrame::SetUpDownloadsMenu() {
  QAction* downloads = new QAction(QStringLiteral("下载管理"), this);
  m_ui->menuFunctions->insertAction(m_ui->menuSuggestion, downloads);
  connect(downloads, &QAction::triggered, this, [this] {
    auto* form = findChild<DownloadForm*>();
    if (!form) form = new DownloadForm(DownloadCenter::Shared(), this);
    form->show();
    form->raise();
    form->activateWindow();
  });
}

// "学习记录" and "家长设置", after "下载管理": what parents see and set.
void CMainFrame::SetUpFamilyMenu() {
  AddFamilyMenuItems(*m_ui->menuFunctions, m_ui->menuSuggestion, this);
}

CMainFrame::~CMainFrame() { delete m_pLessonForm; }

Text CMainFrame::TitleText() {
  CToolkit toolkit;
  const Text version = toolkit.ReadXmlValue(LocalPath("zorva.xml"), "zorva", "", "", "");
  return FromUtf8("Zorva学习娱乐空间 版本") + version;
}

bool CMainFrame::Create() {
  setWindowTitle(ToQString(TitleText()));
  SetToolbarTexts();
  SizeToolbarButtons();

  if (m_signIn() != 1) return false;
  m_learner = Learner::Open(SignedIn().userName);

  ShowLoadingMessage();
  // The windows of the working program come up while the loading message
  // is on screen.
  CreateLessonWindow();
  CreateAnnouncementWindow();
  if (m_pMessageForm) m_pMessageForm->close();
  KeepOwnedWindowsAbove(*this);
  return true;
}

void CMainFrame::ShowLoadingMessage() {
  m_pMessageForm = new message_form(this);
  ShowNow(*m_pMessageForm);
}

void CMainFrame::CreateLessonWindow() {
  m_pLessonForm = m_makeLessonForm();
  if (!m_pLessonForm) {
    ShowMessage("Error Creating Dialog Object");
    return;
  }
  if (!m_pLessonForm->Create(this, *m_learner)) {
    // The object stays with the frame, which deletes it on closing.
    ShowMessage("Error creating Dialog");
    return;
  }
  // Centred on the screen by its outer rectangle, once its frame is known.
  PlaceByOuterRectangle(*m_pLessonForm, [form = m_pLessonForm.data()](const QMargins& frame) {
    QScreen* screen = form->screen();
    if (!screen || frame.isNull()) return;
    QRect outer(QPoint(0, 0), form->size().grownBy(frame));
    outer.moveCenter(screen->availableGeometry().center());
    form->move(outer.topLeft());
  });
  m_pLessonForm->show();
}

lesson_form* CMainFrame::LessonForm() const { return m_pLessonForm; }

void CMainFrame::CreateAnnouncementWindow() {
  // Placed against the bottom right of the frame's rectangle as it is now,
  // before the frame is shown maximised.
  const QRect frame = frameGeometry();
  QRect place(frame.x() + frame.width() - 350, frame.y() + frame.height() - 300, 400, 300);
  // A frame as large as the screen would leave the window's right part, and
  // the page's buttons there, off the screen: it is kept on the screen.
  if (QScreen* screen = QGuiApplication::screenAt(frame.center())) {
    const QRect area = screen->availableGeometry();
    place.moveRight(std::min(place.right(), area.right()));
    place.moveBottom(std::min(place.bottom(), area.bottom()));
    place.moveLeft(std::max(place.left(), area.left()));
    place.moveTop(std::max(place.top(), area.top()));
  }
  m_pGonggaoForm = new gonggao_form(this);
  // The place is the window's outer rectangle, caption and border included.
  PlaceByOuterRectangle(*m_pGonggaoForm, [form = m_pGonggaoForm, place](const QMargins& margins) {
    form->Place(place.marginsRemoved(margins));
  });
  m_pGonggaoForm->show();
}

void CMainFrame::SetUpMenuKeys() {
  // The menus have no access letters, so F10 and a lone Alt are the
  // keyboard's way in: F10 opens the first menu, Alt marks it, the arrows
  // move, Enter chooses and Esc closes.
  QMenuBar* bar = menuBar();
  bar->setStyle(new MenuBarKeysStyle(bar));
  new AltToMenuBar(this);
  connect(new QShortcut(Qt::Key_F10, this), &QShortcut::activated, this, [bar] {
    const QList<QAction*> menus = bar->actions();
    if (!menus.isEmpty()) bar->setActiveAction(menus.front());
  });
}

// Filled each time it opens from the learner's lessons, newest first, each
// with the page reached. A lesson the catalogue holds no more, or one with no
// lesson window left to play it, shows but cannot be chosen.
void CMainFrame::FillRecentLessonsMenu() {
  constexpr size_t kShown = 10;
  // Not deleted at once: the item chosen last may still be on the stack (a
  // lesson request pumps messages).
  for (QAction* item : m_recentLessons->actions()) {
    m_recentLessons->removeAction(item);
    item->deleteLater();
  }
  const std::vector<LessonRecord> lessons =
      m_learner ? m_learner->RecentLessons(kShown) : std::vector<LessonRecord>();
  for (const LessonRecord& lesson : lessons) {
    const QString text = ToQString(lesson.title) + QStringLiteral("（第%1页）").arg(lesson.page);
    QAction* item = m_recentLessons->addAction(text);
    item->setEnabled(m_pLessonForm &&
                     FindLessonRow(m_pLessonForm->Entries(), lesson.dir, lesson.title) >= 0);
    connect(item, &QAction::triggered, this, [this, lesson] {
      if (m_pLessonForm) m_pLessonForm->PlayLesson(lesson.dir, lesson.title);
    });
  }
  if (lessons.empty()) m_recentLessons->addAction(QStringLiteral("（没有）"))->setEnabled(false);
}

QToolBar* CMainFrame::ToolBar() const { return m_ui->toolBar; }

QAction* CMainFrame::MenuAction(int command) const {
  for (QAction* action :
       {m_ui->menuLearning, m_ui->menuSuggestion, m_ui->menuExit, m_ui->menuHelpPage})
    if (action->data().toInt() == command) return action;
  return nullptr;
}

void CMainFrame::SetToolbarTexts() {
  m_ui->toolLearning->setText(QStringLiteral("学习及娱乐"));
  m_ui->toolHelp->setText(QStringLiteral("Help"));
  m_ui->toolSuggestion->setText(QStringLiteral("给我们提建议"));
  m_ui->toolExit->setText(QStringLiteral("退出"));
}

void CMainFrame::SizeToolbarButtons() {
  // Every button, separators included, gets the size of the largest entry
  // plus 10 pixels of width, so that the labelled buttons line up evenly.
  QToolBar* bar = m_ui->toolBar;
  bar->setIconSize(QSize(kToolbarImageWidth, kToolbarImageHeight));
  const QList<QAction*> entries = bar->actions();
  int width = 0;
  int height = 0;
  for (qsizetype i = entries.size() - 1; i >= 0; --i) {
    QWidget* entry = bar->widgetForAction(entries[i]);
    if (!entry) continue;
    const QSize hint = entry->sizeHint();
    width = std::max(width, hint.width());
    height = std::max(height, hint.height());
  }
  for (QAction* action : entries) {
    if (action->isSeparator()) continue;
    if (QWidget* button = bar->widgetForAction(action)) button->setFixedSize(width + 10, height);
  }
}

void CMainFrame::OnCommand(int command) {
  switch (command) {
    case kCommandLearning:
      OnLearning();
      break;
    case kCommandSuggestion:
      OnSuggestion();
      break;
    case kCommandExit:
      close();
      break;
    case kCommandHelp:
      OnHelp();
      break;
    default:
      break;
  }
}

// The learning item is enabled but has no effect: the lesson window is
// always there once the frame shows.
void CMainFrame::OnLearning() {}

// The suggestion dialog has no owner of its own and blocks the frame only:
// the lesson window and the announcement stay usable while it is open. How
// it ended makes no difference here.
void CMainFrame::OnSuggestion() {
  if (SignedIn().offline) {
    ShowMessage(FromUtf8("提建议需要联网：离线学习时不能发送建议。联网后重新登录即可。"), this);
    return;
  }
  say_to_us_form dialog;
  ExecModalToOwner(dialog, *this);
}

void CMainFrame::OnHelp() {
  ShellOpenDocument(LocalPath("help/help.htm"), FromUtf8("帮助页面"), this);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The windows the frame created go with it.
  delete m_pMessageForm;
  m_pMessageForm = nullptr;
  // The announcement window goes before the lesson window.
  delete m_pGonggaoForm;
  m_pGonggaoForm = nullptr;
  // The lesson window may have a handler on the stack below this one (a
  // download pumps messages), so it goes once control is back in the event
  // loop, or with the frame, whichever comes first.
  if (m_pLessonForm) {
    m_pLessonForm->hide();
    m_pLessonForm->deleteLater();
  }
  event->accept();
  PostQuitMessage(0);
}

}  // namespace zorva
