/*
 * Drives the sign-in dialog Clogin_form through its Qt widgets as a user would, and checks its
 * layout, status texts, focus, return codes and the files and requests it leaves behind. Parts
 * looks up the dialog's children by object name for each form. RunModal enters exec() with a
 * sampling timer and a queued action, so clicks happen inside the modal loop. LoginFormTest points
 * the dialog at a FakeService whose bodies each test sets before building the form.
 * LoginFormWithServer instead starts one ServerProcess for the whole suite and lists an unused
 * address ahead of it. Members such as m_questions, m_messages and m_dir, and the quit-code
 * helpers, come from SignInEnvironment.
 */
#include "signin/login_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "controls/static_ex.h"
#include "controls/xp_button.h"
#include "core/cp936.h"
#include "platform/dialog_units.h"
#include "platform/program_values.h"
#include "platform/qt_text.h"
#include "platform/quit.h"
#include "signin/saved_users.h"
#include "signin_test_env.h"
#include "support/desktop_opener.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace zorva::test {
namespace {

// Prefix of the status line while automatic sign-in counts down; the tests append the seconds
// part, whose spacing differs between the first tick and the later ones.
const std::string kCountdown =
    "即将自动登录，您可以点击自动登录选项来取消自动登录，自动登录剩余时间：";
// Status for a refused name or password, which includes a reply other than exactly lower-case ok
// (see the UpperCaseOkIsNoSuccess case).
const std::string kWrongPassword = "用户名称或密码不对哦!再输入看看。";
// Status for a reply that cannot be used at all: not XML, an empty element, or no handler page.
const std::string kErrorReply = "糟糕，在登录的时候发生了错误，可能是用户名称或密码错误！";
// Fill colour expected of the dialog and of each CStaticEx label.
const QColor kBackground(228, 239, 255);
// Upper bound in milliseconds for QTest::qWaitFor; the wait ends as soon as its condition holds,
// so the size only costs time when a test fails.
constexpr int kGenerousMs = 30000;

// The dialog's parts, found the way a test sees them.
struct Parts {
  // findChild returns null when no child of that type has the name, so every member here depends
  // on the dialog keeping these object names and classes.
  explicit Parts(Clogin_form& form)
      : userName(form.findChild<QComboBox*>("userName")),
        password(form.findChild<QLineEdit*>("password")),
        status(form.findChild<CStaticEx*>("statusLine")),
        autoLogin(form.findChild<QCheckBox*>("autoLogin")),
        autoLoginLabel(form.findChild<CStaticEx*>("labelAutoLogin")),
        signIn(form.findChild<CXPButton*>("signInButton")),
        cancel(form.findChild<CXPButton*>("cancelButton")),
        registerPage(form.findChild<CXPButton*>("registerButton")),
        help(form.findChild<CXPButton*>("helpButton")),
        progress(form.findChild<QProgressBar*>("progress")) {}

  // Converted to UTF-8 so it compares directly with the std::string constants above.
  std::string Status() const { return status->text().toStdString(); }
  // True only when all five input controls are enabled; the help button and the check box are not
  // part of the check. Tests use it to see that each failure path enables the controls again.
  bool InputEnabled() const {
    return userName->isEnabled() && password->isEnabled() && signIn->isEnabled() &&
           cancel->isEnabled() && registerPage->isEnabled();
  }

  // The widgets are owned by the form, so a Parts must not outlive its Clogin_form.
  QComboBox* userName;
  QLineEdit* password;
  CStaticEx* status;
  QCheckBox* autoLogin;
  CStaticEx* autoLoginLabel;
  CXPButton* signIn;
  CXPButton* cancel;
  CXPButton* registerPage;
  CXPButton* help;
  QProgressBar* progress;
};

// An editable QComboBox passes focus to its inner line edit, so a direct child of the widget also
// counts; only one level of parentage is checked.
bool HasFocus(Clogin_form& form, QWidget* widget) {
  QWidget* focus = form.focusWidget();
  return focus == widget || (focus && focus->parentWidget() == widget);
}

// Runs the dialog modally; act runs once the modal loop is up. Status texts
// are sampled on the way, for the countdown.
struct ModalRun {
  // exec() overwrites this; the tests expect 1 after a sign-in and 2 after a cancel.
  int result = -1;
  // Consecutive distinct status texts only; for example, three countdown ticks give three entries
  // even though the sampler fires every 20 ms.
  std::vector<std::string> statuses;
};
// Builds its own Parts, samples the status every 20 ms, schedules a reject after 60 s as a guard,
// and queues act on a zero timer so it runs once exec() has started its loop. The lambdas capture
// locals by reference, which holds because exec() returns before those locals leave scope.
ModalRun RunModal(Clogin_form& form, std::function<void()> act) {
  ModalRun run;
  Parts parts(form);
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const std::string text = parts.Status();
    // Appending only on a change keeps the order of texts, so a test can compare the leading
    // entries directly.
    if (run.statuses.empty() || run.statuses.back() != text) run.statuses.push_back(text);
  });
  sampler.start(20);
  // A dialog that never ends would hang the test: cancel it after a while.
  QTimer::singleShot(60000, &form, [&form] { form.reject(); });
  // A null act queues nothing, and the dialog runs on its own, as in the countdown test.
  if (act) QTimer::singleShot(0, &form, act);
  run.result = form.exec();
  return run;
}

// Runs the form modally while a user types `name`, no password, and clicks
// the sign-in button.
ModalRun RunSignInByName(Clogin_form& form, const char* name = "ann") {
  Parts parts(form);
  // The lambda captures parts and name by reference; both outlive it because RunModal returns only
  // after exec() ends.
  return RunModal(form, [&] {
    parts.userName->setEditText(name);
    parts.signIn->click();
  });
}

// Each test starts with matching local and served version files, so no update is offered unless a
// test changes the served body to another version.
class LoginFormTest : public SignInEnvironment {
 protected:
  void SetUp() override {
    SignInEnvironment::SetUp();
    WriteBytes(Local("zorva.xml"), "<zorva>2.0</zorva>");
    m_service.SetBody("/zorva.xml", "<zorva>2.0</zorva>");
    UseServers({m_service.BaseUrl()});
  }

  // Until this is called the handler page is absent and answers 404, which is the NoHandlerPage
  // case.
  void SignInReply(const std::string& body) { m_service.SetBody("/Handler.asp", body); }

  FakeService m_service;
};

// The stand-in server with a user, for the replies of the real service.
class LoginFormWithServer : public LoginFormTest {
 protected:
  // Runs once for the suite: the server gets a content directory with a matching version file and
  // a job, plus the user ann with password Right1 and type vip that the success tests sign in as.
  static void SetUpTestSuite() {
    EnsureApplication();
    s_content = std::make_unique<TempDir>("zorva-signin-content");
    ASSERT_FALSE(s_content->path().empty());
    WriteBytes(s_content->str() + "/zorva.xml", "<zorva>2.0</zorva>\n");
    WriteBytes(s_content->str() + "/dl/download.xml", "<job>program</job>\n");
    ServerProcess::Options options;
    options.contentDir = s_content->str();
    s_server = std::make_unique<ServerProcess>(options);
    ASSERT_TRUE(s_server->AddUser("ann", "Right1", "vip"));
  }
  static void TearDownTestSuite() {
    // The server is stopped before its content directory is removed.
    s_server.reset();
    s_content.reset();
  }
  void SetUp() override {
    LoginFormTest::SetUp();
    // The unused address comes first, so the success tests also show that the dialog reaches the
    // second listed server after the first fails.
    UseServers({UnusedAddress(), s_server->BaseUrl()});
  }

  static std::unique_ptr<TempDir> s_content;
  static std::unique_ptr<ServerProcess> s_server;
};
std::unique_ptr<TempDir> LoginFormWithServer::s_content;
std::unique_ptr<ServerProcess> LoginFormWithServer::s_server;

// Checks the fixed layout in dialog units, the window flags, the initial widget state and the
// painted frame.
TEST_F(LoginFormTest, LooksLikeItsTemplate) {
  Clogin_form form;
  Parts parts(form);
  EXPECT_EQ(form.windowTitle().toStdString(), "欢迎您进入Zorva学习娱乐空间");
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form.size(), DluSize(226, 137));

  struct Placed {
    QWidget* widget;
    QRect dlu;
  };
  // Each dialog-unit rectangle is converted and compared with the widget's geometry; the object
  // name labels any mismatch.
  for (const Placed& p :
       {Placed{parts.password, {79, 59, 88, 14}}, Placed{parts.status, {18, 77, 193, 18}},
        Placed{parts.autoLogin, {99, 95, 9, 10}}, Placed{parts.autoLoginLabel, {110, 95, 50, 8}},
        Placed{parts.signIn, {10, 109, 49, 14}}, Placed{parts.cancel, {60, 109, 50, 14}},
        Placed{parts.registerPage, {137, 109, 49, 14}}, Placed{parts.help, {188, 109, 32, 14}},
        Placed{parts.progress, {0, 129, 223, 7}}}) {
    EXPECT_EQ(p.widget->geometry(), DluRect(p.dlu.x(), p.dlu.y(), p.dlu.width(), p.dlu.height()))
        << p.widget->objectName().toStdString();
  }
  // Only the combo box's position is compared, not its size.
  EXPECT_EQ(parts.userName->pos(), DluRect(79, 43, 88, 14).topLeft());

  // Cancel and the progress bar both start hidden.
  EXPECT_TRUE(parts.cancel->isHidden());
  EXPECT_TRUE(parts.progress->isHidden());
  EXPECT_TRUE(parts.userName->isEditable());
  EXPECT_EQ(parts.password->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(parts.autoLogin->text().isEmpty());
  EXPECT_EQ(parts.autoLoginLabel->text().toStdString(), "下次自动登录");
  EXPECT_TRUE(parts.autoLoginLabel->Notify());
  for (const char* name : {"labelUser", "labelPassword", "statusLine", "labelAutoLogin"}) {
    EXPECT_EQ(form.findChild<CStaticEx*>(name)->BackgroundColor(), kBackground) << name;
  }
  EXPECT_TRUE(parts.signIn->isDefault());
  EXPECT_TRUE(parts.signIn->m_bShowIcon);
  EXPECT_TRUE(parts.cancel->m_bShowIcon);
  EXPECT_FALSE(parts.registerPage->m_bShowIcon);

  // Background with the frame inset 15/65/15/50.
  const QImage image = form.grab().toImage();
  const int w = image.width();
  const int h = image.height();
  EXPECT_EQ(QColor(image.pixel(5, 100)), kBackground);
  EXPECT_EQ(QColor(image.pixel(15, 100)), QColor(100, 0, 255));
  EXPECT_EQ(QColor(image.pixel(w - 16, 100)), QColor(100, 0, 255));
  EXPECT_EQ(QColor(image.pixel(w - 15, 100)), kBackground);
  EXPECT_EQ(QColor(image.pixel(8, 65)), kBackground);
  EXPECT_EQ(QColor(image.pixel(8, h - 51)), kBackground);
  EXPECT_EQ(QColor(image.pixel(15, h - 52)), QColor(100, 0, 255));
}

// An empty name is refused before any request: RequestCount stays 0, and focus goes to the name
// box.
TEST_F(LoginFormTest, EmptyUserNameAsksForItWithoutTouchingTheNetwork) {
  Clogin_form form;
  Parts parts(form);
  form.show();
  parts.password->setText("pw");
  parts.signIn->click();
  EXPECT_EQ(parts.Status(), "对不起，您是不是忘记输入用户名称了？");
  EXPECT_TRUE(HasFocus(form, parts.userName));
  EXPECT_TRUE(parts.InputEnabled());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(m_service.RequestCount(), 0);
}

TEST_F(LoginFormTest, NoServerSaysSoAndKeepsTheDialogOpen) {
  // An empty server list leaves the dialog with nowhere to send the request.
  UseServers({});
  Clogin_form form;
  Parts parts(form);
  form.show();
  parts.userName->setEditText("ann");
  // Setting the name leaves focus where showing the dialog put it, in the password box.
  ASSERT_TRUE(HasFocus(form, parts.password));
  parts.signIn->click();
  EXPECT_EQ(parts.Status(), "对不起，无法获取服务器信息!劳烦您检查一下您的互联网连接是否正确!!!");
  EXPECT_TRUE(parts.InputEnabled());
  EXPECT_TRUE(form.isVisible());
  // Disabling the boxes took the focus away; it comes back where it was,
  // not on the check box where a typed blank would toggle automatic sign-in.
  EXPECT_TRUE(HasFocus(form, parts.password));
}

// focusPassword selects the box that should hold focus afterwards: the password box after a
// refusal, the name box after an unusable reply.
struct ReplyCase {
  const char* name;
  const char* body;  // nullptr: no handler page at all (404)
  std::string status;
  bool focusPassword;
};
// Lets gtest print the case by its name in failure messages.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class UnusableReplyTest : public LoginFormTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(UnusableReplyTest, KeepsTheDialogOpenWithItsStatus) {
  // A null body leaves the handler page absent, so the request gets a 404.
  if (GetParam().body) SignInReply(GetParam().body);
  Clogin_form form;
  Parts parts(form);
  form.show();
  parts.userName->setEditText("ann");
  parts.password->setText("Secret");
  parts.signIn->click();
  EXPECT_EQ(parts.Status(), GetParam().status);
  EXPECT_TRUE(parts.InputEnabled());
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(HasFocus(
      form, GetParam().focusPassword ? static_cast<QWidget*>(parts.password) : parts.userName));
  // Nothing counts as signed in, and no users file is written, after any of these replies.
  EXPECT_EQ(SignedIn().userName, Text());
  EXPECT_FALSE(Exists(Local("zorva_user.xml")));
}

// Only an exact lower-case ok is success; OK in capitals is treated as a refusal, not as a server
// error.
INSTANTIATE_TEST_SUITE_P(
    Replies, UnusableReplyTest,
    ::testing::Values(
        ReplyCase{"NotXml", "<html><body>Server Error</body></html>", kErrorReply, false},
        ReplyCase{"EmptyStatus", "<user_login></user_login>", kErrorReply, false},
        ReplyCase{"NoHandlerPage", nullptr, kErrorReply, false},
        ReplyCase{"UpperCaseOkIsNoSuccess", "<user_login>OK</user_login>", kWrongPassword, true}),
    [](const auto& row) { return std::string(row.param.name); });

// Selecting the whole wrong password lets the next typing replace it; lastReply keeps the server's
// non-ok answer.
TEST_F(LoginFormWithServer, WrongPasswordSelectsItForRetyping) {
  Clogin_form form;
  Parts parts(form);
  form.show();
  parts.userName->setEditText("ann");
  parts.password->setText("wrong9");
  parts.signIn->click();
  EXPECT_EQ(parts.Status(), kWrongPassword);
  EXPECT_EQ(parts.password->selectedText().toStdString(), "wrong9");
  EXPECT_TRUE(HasFocus(form, parts.password));
  EXPECT_TRUE(parts.InputEnabled());
  EXPECT_FALSE(SignedIn().lastReply.IsEmpty());
  EXPECT_FALSE(SignedIn().lastReply == "ok");
}

// A saved bob comes first; after ann signs in with automatic sign-in checked, the users file lists
// her as order 2 and as the default, and her password file ann.dat has mode 0600.
TEST_F(LoginFormWithServer, SuccessEndsWithOkAndSavesTheUser) {
  // Arguments: listed names, current user, password, automatic sign-in and status window.
  SaveUsers({Text("bob")}, Text("bob"), Text(), false, nullptr);
  Clogin_form form;
  Parts parts(form);
  ASSERT_EQ(parts.userName->count(), 1);
  EXPECT_EQ(parts.userName->currentText().toStdString(), "bob");

  const ModalRun run = RunModal(form, [&] {
    parts.userName->setEditText("ann");
    parts.password->setText("Right1");
    parts.autoLogin->setChecked(true);
    parts.signIn->click();
  });
  EXPECT_EQ(run.result, 1);
  // The status line is cleared on success.
  EXPECT_EQ(parts.Status(), "");
  EXPECT_EQ(SignedIn().userName, Text("ann"));
  EXPECT_EQ(SignedIn().password, Text("Right1"));
  EXPECT_EQ(SignedIn().lastReply, Text("ok"));
  EXPECT_EQ(SignedIn().userType, Text("vip"));
  // Records are separated by CRLF, but no line break separates the last record from the default
  // element.
  EXPECT_EQ(ReadBytes(Local("zorva_user.xml")),
            "<user name=\"bob\" order=\"1\" />\r\n<user name=\"ann\" order=\"2\" />"
            "<default_user_name>ann</default_user_name>\r\n<auto_login>true</auto_login>");
  EXPECT_EQ(Mode(Local("ann.dat")), 0600);
  EXPECT_FALSE(Exists(Local("temp.tmp")));
  EXPECT_TRUE(m_questions.empty());
}

// The saved capitals come back lower-cased from the codec, and run.result 1 shows that the server
// accepted right1 for the user added with Right1.
TEST_F(LoginFormWithServer, CountdownSignsInWithTheSavedPasswordLowerCased) {
  SaveUsers({}, Text("ann"), Text("RIGHT1"), true, nullptr);
  Clogin_form form;
  Parts parts(form);
  // The countdown starts in the constructor: the first tick's text is already there before the
  // dialog is shown.
  EXPECT_EQ(parts.Status(), kCountdown + "3  秒");
  EXPECT_TRUE(parts.autoLogin->isChecked());
  EXPECT_TRUE(form.IsCountingDown());

  // With no act there is no input at all; the countdown alone triggers the sign-in.
  const ModalRun run = RunModal(form, nullptr);
  EXPECT_EQ(run.result, 1);
  // Only the first three samples are compared, because later texts come from the sign-in itself;
  // the min keeps the range inside the vector when fewer samples were taken.
  const std::vector<std::string> countdown(
      run.statuses.begin(), run.statuses.begin() + std::min<size_t>(3, run.statuses.size()));
  // The first tick has no leading blanks, and later ticks start with two.
  EXPECT_EQ(countdown, (std::vector<std::string>{kCountdown + "3  秒", kCountdown + "  2  秒",
                                                 kCountdown + "  1  秒"}));
  EXPECT_EQ(parts.password->text().toStdString(), "right1");
  EXPECT_EQ(SignedIn().password, Text("right1"));
  EXPECT_FALSE(Exists(Local("temp.tmp")));
}

TEST_F(LoginFormTest, ClickOnTheAutoLoginLabelCancelsTheCountdown) {
  SaveUsers({}, Text("ann"), Text("pw"), true, nullptr);
  Clogin_form form;
  Parts parts(form);
  form.show();
  ASSERT_TRUE(form.IsCountingDown());
  // The label has Notify() set (see LooksLikeItsTemplate), so clicking it toggles the check box.
  QTest::mouseClick(parts.autoLoginLabel, Qt::LeftButton);
  EXPECT_FALSE(parts.autoLogin->isChecked());
  // The next tick notices and stops; the status keeps its countdown text.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.IsCountingDown(); }, kGenerousMs));
  // rfind at position 0 is a prefix test.
  EXPECT_EQ(parts.Status().rfind(kCountdown, 0), 0u);
  EXPECT_EQ(m_service.RequestCount(), 0);
  EXPECT_TRUE(form.isVisible());

  // Checking the box again does not restart the countdown.
  QTest::mouseClick(parts.autoLoginLabel, Qt::LeftButton);
  EXPECT_TRUE(parts.autoLogin->isChecked());
  EXPECT_FALSE(form.IsCountingDown());
}

// No password is typed. One service serves both forms, so the handler count accumulates: 1 after
// Enter in the password box, 2 after Enter in the name box.
TEST_F(LoginFormTest, EnterInEitherBoxSignsIn) {
  SignInReply("<user_login>ok</user_login>");
  for (const char* box : {"password", "userName"}) {
    Clogin_form form;
    Parts parts(form);
    const ModalRun run = RunModal(form, [&] {
      parts.userName->setEditText("ann");
      QWidget* target = std::string(box) == "password" ? static_cast<QWidget*>(parts.password)
                                                       : parts.userName->lineEdit();
      QTest::keyClick(target, Qt::Key_Return);
    });
    EXPECT_EQ(run.result, 1) << box;
    EXPECT_EQ(m_service.RequestCount("/Handler.asp"), std::string(box) == "password" ? 1 : 2);
  }
}

// Escape and closing the window both end the dialog with 2, and neither sends a request.
TEST_F(LoginFormTest, EscapeAndCloseBoxCancelWithTwo) {
  {
    Clogin_form form;
    Parts parts(form);
    EXPECT_EQ(RunModal(form, [&] { QTest::keyClick(parts.password, Qt::Key_Escape); }).result, 2);
  }
  {
    Clogin_form form;
    EXPECT_EQ(RunModal(form, [&] { form.close(); }).result, 2);
  }
  EXPECT_EQ(m_service.RequestCount(), 0);
}

// Showing the dialog focuses the password box, so a returning user only has to type the password.
TEST_F(LoginFormTest, FocusGoesToThePasswordBoxWhenShown) {
  Clogin_form form;
  form.show();
  EXPECT_TRUE(HasFocus(form, Parts(form).password));
}

// Restoring a minimised dialog: the window system shows it again, with a
// spontaneous show event, and the user's focus stays where it was.
TEST_F(LoginFormTest, FocusStaysWhenTheDialogIsShownAgainByTheSystem) {
  Clogin_form form;
  Parts parts(form);
  form.show();
  parts.userName->setFocus();
  ASSERT_TRUE(HasFocus(form, parts.userName));
  QShowEvent restored;
  // Marking the event spontaneous makes it look like it came from the window system, like a
  // restore after minimising.
  QSpontaneKeyEvent::setSpontaneous(&restored);
  // Straight to notify, as QTest does: sendEvent would clear the flag.
  qApp->notify(&form, &restored);
  EXPECT_TRUE(HasFocus(form, parts.userName));
}

// The served 2.1 differs from the local 2.0, so exactly one question is asked; answering no skips
// the download, and sign-in still returns 1.
TEST_F(LoginFormTest, UpdateDeclinedGoesOnSigningIn) {
  m_service.SetBody("/zorva.xml", "<zorva>2.1</zorva>");
  SignInReply("<user_login>ok</user_login>");
  m_answerYes = false;
  Clogin_form form;
  const ModalRun run = RunSignInByName(form);
  EXPECT_EQ(run.result, 1);
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].text, "发现新版本，是否下载？");
  EXPECT_EQ(m_questions[0].caption, "信息");
  EXPECT_FALSE(Exists(Local("dl/download.xml")));
}

TEST_F(LoginFormTest, UpdateAcceptedHandsOverToTheUpdaterAndQuitsWithOne) {
  m_service.SetBody("/zorva.xml", "<zorva>2.1</zorva>");
  // Large enough for the progress bar's range (a step per 100 bytes).
  const std::string job = "<job>" + std::string(2000, 'p') + "</job>";
  m_service.SetBody("/dl/download.xml", job);
  SignInReply("<user_login>ok</user_login>");
  // Installs an updater in the test directory that UpdaterRan can detect afterwards.
  PlaceTestUpdater(m_dir);
  m_answerYes = true;
  Clogin_form form;
  Parts parts(form);
  const ModalRun run = RunSignInByName(form);
  // The dialog does not end with 1; it quits through the handled quit with code 1, sends no
  // sign-in request and writes no users file.
  EXPECT_NE(run.result, 1);
  EXPECT_EQ(HandledQuitCode(), 1);
  EXPECT_EQ(m_service.RequestCount("/Handler.asp"), 0);
  EXPECT_EQ(ReadBytes(Local("dl/download.xml")), job);
  // The download reported in the dialog's own status line and progress bar.
  EXPECT_EQ(parts.Status(), "完成下载文件:download.xml");
  EXPECT_GT(parts.progress->value(), 0);
  EXPECT_TRUE(parts.progress->isHidden());
  EXPECT_TRUE(UpdaterRan(m_dir));
  EXPECT_FALSE(Exists(Local("zorva_user.xml")));
  // Clears the recorded quit so that later tests do not see it.
  ClearHandledQuit();
}

// Only a job that arrived goes to an updater that started: otherwise the
// dialog stays with the reason in its status line, and signing in again goes
// on without the update.
struct HandOffCase {
  const char* name;
  const char* job;  // nullptr: the server has no job file (404)
  // Missing places no updater; NotExecutable writes a script under the updater's file name without
  // marking it executable here.
  enum { Runnable, Missing, NotExecutable } updater;
  const char* status;  // what the status line says; nullptr: handed over
};

void PrintTo(const HandOffCase& c, std::ostream* os) { *os << c.name; }

class LoginFormHandOff : public LoginFormTest, public ::testing::WithParamInterface<HandOffCase> {};

// After a failed hand-off, the act clicks sign-in a second time. That click signs in normally,
// which shows as one handler request, result 1 and a single question across both clicks.
TEST_P(LoginFormHandOff, HandsOverOnlyAJobThatArrivedToAnUpdaterThatStarted) {
  const HandOffCase& c = GetParam();
  m_service.SetBody("/zorva.xml", "<zorva>2.1</zorva>");
  if (c.job) m_service.SetBody("/dl/download.xml", c.job);
  SignInReply("<user_login>ok</user_login>");
  if (c.updater == HandOffCase::Runnable) PlaceTestUpdater(m_dir);
  if (c.updater == HandOffCase::NotExecutable) {
    WriteBytes(Local("zupdate.exe"), "#!/bin/sh\ntouch updater-ran\n");
  }
  m_answerYes = true;
  // HandledQuitCode() then reads -1 unless a quit is handled during this test.
  ResetHandledQuitCode();
  Clogin_form form;
  Parts parts(form);
  std::string firstStatus;
  const ModalRun run = RunModal(form, [&] {
    parts.userName->setEditText("ann");
    parts.signIn->click();
    // On a successful hand-off the dialog is ending, so there is no second click.
    if (!c.status) return;
    firstStatus = parts.Status();
    parts.signIn->click();
  });
  // The job is fetched exactly once in every case; the second click does not download it again.
  EXPECT_EQ(m_service.RequestCount("/dl/download.xml"), 1);
  // A job under 100 bytes gives the bar an empty range: still no busy bar.
  EXPECT_LT(parts.progress->minimum(), parts.progress->maximum());
  if (!c.status) {
    EXPECT_NE(run.result, 1);
    EXPECT_EQ(HandledQuitCode(), 1);
    EXPECT_EQ(m_service.RequestCount("/Handler.asp"), 0);
    EXPECT_TRUE(UpdaterRan(m_dir));
    ClearHandledQuit();
    return;
  }
  // find rather than equality: the status only has to contain the reason.
  EXPECT_NE(firstStatus.find(c.status), std::string::npos) << firstStatus;
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(HandledQuitCode(), -1);
  EXPECT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_service.RequestCount("/Handler.asp"), 1);
  EXPECT_FALSE(Exists(Local("updater-ran")));
}

// Only SmallJob expects a hand-off; each other row names the status text its failure must show.
INSTANTIATE_TEST_SUITE_P(
    Updates, LoginFormHandOff,
    ::testing::Values(
        HandOffCase{"SmallJob", "<job/>", HandOffCase::Runnable, nullptr},
        HandOffCase{"JobNotFound", nullptr, HandOffCase::Runnable, "无法下载新版本的更新任务"},
        HandOffCase{"UpdaterMissing", "<job/>", HandOffCase::Missing, "无法启动更新程序"},
        HandOffCase{"UpdaterNotExecutable", "<job/>", HandOffCase::NotExecutable,
                    "无法启动更新程序"}),
    [](const auto& row) { return std::string(row.param.name); });

// A new updater left in dl/ replaces the one beside the program when sign-in starts, even though
// the server then refuses with no.
TEST_F(LoginFormTest, DeliveredUpdaterIsMovedIntoPlaceAtSignIn) {
  WriteBytes(Local("dl/zupdate.exe"), "new updater");
  SignInReply("<user_login>no</user_login>");
  Clogin_form form;
  Parts parts(form);
  form.show();
  parts.userName->setEditText("ann");
  parts.signIn->click();
  EXPECT_EQ(ReadBytes(Local("zupdate.exe")), "new updater");
  EXPECT_FALSE(Exists(Local("dl/zupdate.exe")));
}

// The register page address comes from the first server's base URL, and the help page is a local
// file URL under help/.
TEST_F(LoginFormTest, RegistrationAndHelpPagesAreOpenedByTheDesktop) {
  DesktopOpener opener;
  Clogin_form form;
  Parts parts(form);
  // Each page goes to an opener of its own; the second click waits for the
  // first opener so the two do not race to note their addresses.
  parts.registerPage->click();
  opener.Opened(1);
  parts.help->click();
  const std::string help =
      QUrl::fromLocalFile(QString::fromStdString(Local("help/help.htm"))).toEncoded().toStdString();
  EXPECT_EQ(opener.Opened(2), (std::vector<std::string>{m_service.BaseUrl() + "/reg.asp", help}));

  // With no server there is no register address, so nothing new is opened and no message is shown.
  UseServers({});
  parts.registerPage->click();
  EXPECT_EQ(opener.Opened(2).size(), 2);
  EXPECT_TRUE(m_messages.empty());
}

// A desktop without a browser: the help page's file is named to the user.
TEST_F(LoginFormTest, HelpPageThatNoBrowserTakesIsToldWithItsFile) {
  DesktopOpener opener(3);
  Clogin_form form;
  Parts parts(form);
  form.show();
  parts.help->click();
  // Waits for the failure message instead of a fixed time.
  DesktopOpener::PumpUntil([&] { return !m_messages.empty(); });
  EXPECT_EQ(m_messages,
            std::vector<std::string>{"无法打开帮助页面，请手动打开：" + Local("help/help.htm")});
}

}  // namespace
}  // namespace zorva::test
