/*
 * Drives the sign-in flow through a recording view and a scripted local HTTP service, checking
 * what the dialog shows and what goes out on the wire. FakeView plays both the dialog and its
 * status line, so each status text and each control call lands in its fields and event list in
 * order. Each test starts in a fresh directory where the local and served version files match and
 * the login handler accepts. It then calls LoadSavedUsers, CountdownTick, SignIn, SignInOffline or
 * OpenRegistrationPage and inspects the view, the service's recorded requests and the signed-in
 * values.
 */
#include "signin/sign_in_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include <QCoreApplication>

#include <cstdio>

#include "core/codec.h"
#include "core/cp936.h"
#include "platform/learner_folder.h"
#include "platform/program_values.h"
#include "platform/quit.h"
#include "signin/offline_choice.h"
#include "signin/offline_key.h"
#include "signin/saved_users.h"
#include "signin_test_env.h"
#include "store/store_records.h"
#include "support/desktop_opener.h"

namespace zorva::test {
namespace {

// Prefix of the countdown status; the seconds left are appended after it, as traced in the first
// test.
const std::string kCountdown =
    "即将自动登录，您可以点击自动登录选项来取消自动登录，自动登录剩余时间：";

// The dialog as the flow sees it, recording what the flow does to it.
class FakeView : public SignInView, public StatusWindow {
 public:
  Text UserName() const override { return userName; }
  void SetUserName(const Text& name) override { userName = name; }
  std::vector<Text> SavedUserNames() const override { return saved; }
  void InsertSavedUserName(int index, const Text& name) override {
    // Inserts at the given position without a bounds check, so the flow must pass an index from 0
    // to the list size.
    saved.insert(saved.begin() + index, name);
  }
  Text Password() const override { return password; }
  void SetPassword(const Text& text) override { password = text; }
  // Selection, focus and enabling are kept only as events, so tests check their order against one
  // another.
  void SelectWholePassword() override { events.push_back("select password"); }
  bool AutoLoginChecked() const override { return autoLogin; }
  void SetAutoLoginChecked(bool checked) override { autoLogin = checked; }
  void EnableInputControls(bool enable) override {
    events.push_back(enable ? "enable" : "disable");
  }
  void FocusUserName() override { events.push_back("focus user name"); }
  void FocusPassword() override { events.push_back("focus password"); }
  // Returns this object, so every status text the flow writes lands in status and statuses below.
  StatusWindow* StatusLine() override { return this; }
  void RepaintStatusLine() override { events.push_back("repaint"); }
  // The flow gets null for both the progress bar and the message owner in these tests.
  ProgressBar* DownloadProgress() override { return nullptr; }
  QWidget* MessageOwner() override { return nullptr; }
  void StartCountdown() override { events.push_back("start countdown"); }
  void StopCountdown() override { events.push_back("stop countdown"); }
  void EndWithOk() override { events.push_back("ok"); }
  void ShowOfflineOffer(bool show) override { offlineOffered = show; }

  // Stores the UTF-8 form, keeps every text in order, then runs the hook, which lets a test act
  // while the flow is in the middle of a step.
  void SetText(const Text& text) override {
    status = ToUtf8(text);
    statuses.push_back(status);
    if (onStatus) onStatus();
  }

  Text userName;
  Text password;
  std::vector<Text> saved;
  bool autoLogin = false;
  bool offlineOffered = false;
  std::string status;
  std::vector<std::string> statuses;
  std::vector<std::string> events;
  // Runs after each status text; empty unless a test sets it.
  std::function<void()> onStatus;
};

// True when the exact event string was recorded at least once.
bool Has(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

class SignInFlowTest : public SignInEnvironment {
 protected:
  // The base SetUp leaves all three server candidates dead, so the first is pointed at the
  // scripted service here. Local and served versions are equal, so no update is offered, and the
  // login handler accepts with user type 9.
  void SetUp() override {
    SignInEnvironment::SetUp();
    UseServers({m_service.BaseUrl()});
    m_service.SetBody("/zorva.xml", "<zorva>2.0</zorva>");
    WriteBytes(Local("zorva.xml"), "<zorva>2.0</zorva>");
    m_service.SetBody("/Handler.asp", "<user_login>ok</user_login><user_type>9</user_type>");
  }

  // A users file with automatic sign-in for ann and her saved password.
  void SaveAutoLogin(const char* password) {
    // bob goes in the list, and ann is saved as the default user with this password and the
    // automatic sign-in flag set.
    SaveUsers({Text("bob")}, Text("ann"), Text(password), true, nullptr);
  }

  FakeService m_service;
  FakeView m_view;
  // Declared after m_view, so the view is constructed before the flow that is built from it.
  SignInFlow m_flow{m_view};
};

TEST_F(SignInFlowTest, CountdownCountsThreeTwoOneThenSignsInWithTheSavedPassword) {
  SaveAutoLogin("Secret7");
  // Loading lists bob first and ann after him, fills in the default name, ticks the box and shows
  // 3 seconds at once, before any tick.
  m_flow.LoadSavedUsers();
  ASSERT_EQ(m_view.saved.size(), 2u);
  EXPECT_EQ(m_view.saved[0], Text("bob"));
  EXPECT_EQ(m_view.saved[1], Text("ann"));
  EXPECT_EQ(m_view.userName, Text("ann"));
  EXPECT_TRUE(m_view.autoLogin);
  EXPECT_EQ(m_view.status, kCountdown + "3  秒");
  EXPECT_EQ(m_view.events, std::vector<std::string>{"start countdown"});

  // Each tick lowers the count by one; texts after the first carry two leading blanks before the
  // number.
  m_flow.CountdownTick();
  EXPECT_EQ(m_view.status, kCountdown + "  2  秒");
  m_flow.CountdownTick();
  EXPECT_EQ(m_view.status, kCountdown + "  1  秒");
  // Two ticks down, nothing has been sent yet.
  EXPECT_EQ(m_service.RequestCount(), 0);

  // The third tick, at zero, fills the password box from the saved password and signs in.
  m_flow.CountdownTick();
  EXPECT_TRUE(Has(m_view.events, "ok"));
  // The codec keeps lower-case letters and digits only.
  EXPECT_EQ(m_view.password, Text("secret7"));
  EXPECT_EQ(SignedIn().password, Text("secret7"));
  // Applying ScrambleText with an empty second argument to the sent value gives the password back,
  // so the wire carries its scramble.
  EXPECT_EQ(ScrambleText(Text(m_service.LastParam("/Handler.asp", "password")), ""),
            Text("secret7"));
  // Reading the saved password leaves no temp.tmp behind.
  EXPECT_FALSE(Exists(Local("temp.tmp")));
}

TEST_F(SignInFlowTest, CountdownUsesTheNameInTheBoxAtTheLastTick) {
  SaveAutoLogin("pw1");
  SaveUsers({}, Text("bob"), Text("pw2"), true, nullptr);  // bob is the default user now
  m_flow.LoadSavedUsers();
  // The name changes after loading, so the last tick must read the box and fetch that name's saved
  // password rather than the default user's.
  m_view.userName = "ann";
  for (int i = 0; i < 3; ++i) m_flow.CountdownTick();
  EXPECT_EQ(m_service.LastParam("/Handler.asp", "user"), "ann");
  EXPECT_EQ(m_view.password, Text("pw1"));
}

TEST_F(SignInFlowTest, ClearedCheckBoxStopsTheCountdownAndKeepsTheLastText) {
  SaveAutoLogin("pw");
  m_flow.LoadSavedUsers();
  m_flow.CountdownTick();
  // Clearing the box between ticks: the next tick only stops the countdown, so the count stays at
  // one tick and the text at 2 seconds.
  m_view.autoLogin = false;
  m_view.events.clear();
  m_flow.CountdownTick();
  EXPECT_EQ(m_view.events, std::vector<std::string>{"stop countdown"});
  EXPECT_EQ(m_view.status, kCountdown + "  2  秒");
  EXPECT_EQ(m_flow.AutoLoginTicks(), 1);
  EXPECT_EQ(m_service.RequestCount(), 0);
}

TEST_F(SignInFlowTest, NoUsersFileMeansNoListNoNameAndNoCountdown) {
  m_flow.LoadSavedUsers();
  EXPECT_TRUE(m_view.saved.empty());
  EXPECT_EQ(m_view.userName, Text());
  EXPECT_FALSE(m_view.autoLogin);
  EXPECT_TRUE(m_view.events.empty());
  EXPECT_TRUE(m_view.statuses.empty());
}

TEST_F(SignInFlowTest, EmptyUserNameNeverReachesTheNetwork) {
  m_view.password = "pw";
  m_flow.SignIn();
  EXPECT_EQ(m_service.RequestCount(), 0);
  EXPECT_EQ(m_view.status, "对不起，您是不是忘记输入用户名称了？");
  // Even with no name, the flow stops the countdown and disables the controls first; enable shows
  // up both before and after the focus call.
  EXPECT_EQ(m_view.events, (std::vector<std::string>{"stop countdown", "disable", "enable",
                                                     "focus user name", "enable"}));
}

TEST_F(SignInFlowTest, SuccessWalksThroughEveryStatusAndStoresTheValues) {
  // A name with a blank and an ampersand plus an empty password still succeeds; the last status is
  // empty and the controls end enabled.
  m_view.userName = T("张 三&x");
  m_view.password = "";
  m_flow.SignIn();
  EXPECT_EQ(m_view.statuses,
            (std::vector<std::string>{"正在检查您的互联网连接......",
                                      "太好了，服务器连接正常！现在正在检查是否存在新版本......",
                                      "不错，服务器连接正常！现在正在向服务器认证用户和密码......",
                                      "恭喜您，登录成功!现在正在处理信息......", ""}));
  EXPECT_EQ(SignedIn().userName, T("张 三&x"));
  EXPECT_EQ(SignedIn().lastReply, Text("ok"));
  EXPECT_EQ(SignedIn().userType, Text("9"));
  EXPECT_TRUE(Has(m_view.events, "ok"));
  EXPECT_EQ(m_view.events.back(), "enable");
  // A successful sign-in writes zorva_user.xml in the working directory.
  EXPECT_TRUE(Exists(Local("zorva_user.xml")));
}

// A successful sign-in leaves the learner the key to learn on offline, and
// a refused one leaves none.
TEST_F(SignInFlowTest, SuccessLeavesTheLearnerAnOfflineKey) {
  m_view.userName = T("张三");
  m_view.password = Text("pw-1");
  m_flow.SignIn();
  const std::string folder = OpenLearnerFolder(T("张三")).str();
  EXPECT_EQ(CheckOfflineKey(folder, "pw-1"), OfflineKeyCheck::Match);
  // A wrong password against an existing key reports Mismatch, not Missing.
  EXPECT_EQ(CheckOfflineKey(folder, "pw-2"), OfflineKeyCheck::Mismatch);

  // With the handler refusing, the second learner gets no key at all.
  m_service.SetBody("/Handler.asp", "<user_login>error</user_login>");
  m_view.userName = T("李四");
  m_flow.SignIn();
  EXPECT_EQ(CheckOfflineKey(OpenLearnerFolder(T("李四")).str(), "pw-1"), OfflineKeyCheck::Missing);
}

// With no server answering, the dialog says so as always, and offers to go
// on offline only when a whole lesson is kept and the learner signed in here
// online before; the password is checked against the key, and the next
// sign-in with a server is online again.
TEST_F(SignInFlowTest, NoServerOffersOfflineOnlyWhenItCanWork) {
  const std::string noServer = "对不起，无法获取服务器信息!劳烦您检查一下您的互联网连接是否正确!!!";
  m_view.userName = T("张三");
  m_view.password = Text("pw-1");
  // First online sign-in for this learner, so a key exists for the offline attempts below.
  m_flow.SignIn();
  ASSERT_TRUE(Has(m_view.events, "ok"));
  m_view.events.clear();

  // No live candidate: the flow reports that no server answered.
  UseServers({});
  m_flow.SignIn();
  EXPECT_EQ(m_view.status, noServer);
  EXPECT_FALSE(m_view.offlineOffered) << "nothing kept: no offer";
  EXPECT_FALSE(Exists(Local("store"))) << "asking makes no store";

  // A lesson kept whole: its page list and one movie.
  std::filesystem::create_directories(Local("store/lesson/L1"));
  WriteBytes(Local("store/lesson/L1/pages.xml"), "<page/>");
  WriteBytes(Local("store/lesson/L1/p1.swf"), "FWS1");
  StoreManifest manifest;
  // The sizes 7 and 4 match the byte counts of the two files written above.
  manifest.Keep(KeptFile{"lesson/L1/pages.xml", 7, std::string(64, 'a'), "", "", ""});
  manifest.Keep(KeptFile{"lesson/L1/p1.swf", 4, std::string(64, 'b'), "", "", ""});
  // The lesson lists both files, so the store holds one whole lesson.
  manifest.Keep(KeptLesson{"L1", "one", {"lesson/L1/pages.xml", "lesson/L1/p1.swf"}});
  WriteBytes(Local("store/manifest.txt"), WriteManifest(manifest));

  m_view.userName = T("李四");
  m_flow.SignIn();
  EXPECT_EQ(m_view.status, noServer);
  EXPECT_FALSE(m_view.offlineOffered) << "never signed in here online";
  // Going offline anyway for a learner with no key is refused with kNeverOnlineHereText.
  m_flow.SignInOffline();
  EXPECT_EQ(m_view.status, kNeverOnlineHereText);
  EXPECT_FALSE(Exists(Local("learners/李四"))) << "a refused learner gets no folder";

  m_view.userName = T("张三");
  m_view.password = Text("pw-2");
  // The learner with a key is offered offline even with the wrong password typed; the password is
  // checked only by SignInOffline.
  m_flow.SignIn();
  EXPECT_EQ(m_view.status, noServer);
  EXPECT_TRUE(m_view.offlineOffered);
  // Once a lesson is kept, registration without a server explains itself in the status line,
  // unlike the silent case in the registration test.
  m_flow.OpenRegistrationPage();
  EXPECT_EQ(m_view.status, "注册新用户需要联网：现在没有服务器应答，请检查您的互联网连接。");
  // The wrong password fails against the key, moves focus to the password and keeps the dialog
  // open.
  m_flow.SignInOffline();
  EXPECT_EQ(m_view.status, "用户名称或密码不对哦!再输入看看。");
  EXPECT_TRUE(Has(m_view.events, "focus password"));
  EXPECT_FALSE(Has(m_view.events, "ok"));

  m_view.password = Text("pw-1");
  // The right password ends the dialog with offline set in the signed-in values.
  m_flow.SignInOffline();
  EXPECT_TRUE(Has(m_view.events, "ok"));
  EXPECT_TRUE(SignedIn().offline);
  EXPECT_EQ(SignedIn().userName, T("张三"));

  UseServers({m_service.BaseUrl()});
  m_view.events.clear();
  // Back online, SignIn clears both the offer and the offline flag.
  m_flow.SignIn();
  EXPECT_TRUE(Has(m_view.events, "ok"));
  EXPECT_FALSE(m_view.offlineOffered);
  EXPECT_FALSE(SignedIn().offline);
}

// An accepted update whose job cannot be fetched keeps the dialog with the
// reason in its status line; the next attempt signs in without asking.
TEST_F(SignInFlowTest, AFailedHandOffKeepsTheDialogAndTheNextAttemptSignsIn) {
  m_service.SetBody("/zorva.xml", "<zorva>2.1</zorva>");  // and no /dl/download.xml
  PlaceTestUpdater(m_dir);
  // The message box handler answers yes to the update question.
  m_answerYes = true;
  m_view.userName = "ann";
  m_flow.SignIn();
  EXPECT_EQ(m_questions.size(), 1u);
  // The reason shows in the status line, and the dialog stays with its controls enabled.
  EXPECT_NE(m_view.status.find("无法下载新版本的更新任务"), std::string::npos) << m_view.status;
  EXPECT_FALSE(Has(m_view.events, "ok"));
  EXPECT_EQ(m_view.events.back(), "enable");
  // After queued events run, the code is -1, unlike the 1 a completed hand-off leaves.
  QCoreApplication::processEvents();
  EXPECT_EQ(HandledQuitCode(), -1);

  // The question count stays at one, so the retry does not ask again; it signs in, and the updater
  // never ran.
  m_flow.SignIn();
  EXPECT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(Has(m_view.events, "ok"));
  EXPECT_FALSE(Exists(Local("updater-ran")));
}

// The request as it went out: the name's code page 936 bytes
// percent-encoded, so a blank and "&" stay inside the value, and a password
// value that decodes to the scramble of what was typed, the empty one too.
TEST_F(SignInFlowTest, RequestCarriesTheTypedValuesEncoded) {
  // The empty password is included to show that even it is sent as a non-empty encoded value.
  for (const char* typed : {"Pass 1&", ""}) {
    SCOPED_TRACE(typed);
    m_view.userName = T("张 三&x");
    m_view.password = typed;
    m_flow.SignIn();
    const std::string target = m_service.LastTarget("/Handler.asp");
    const std::string prefix = "/Handler.asp?user=%D5%C5%20%C8%FD%26x&password=";
    // rfind from position 0 tests that the target starts with the prefix.
    ASSERT_EQ(target.rfind(prefix, 0), 0u) << target;
    const std::string suffix = "&action=login";
    ASSERT_TRUE(target.ends_with(suffix)) << target;
    const std::string sent =
        target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
    // No raw ampersand is left in the password value, so it cannot split the query.
    ASSERT_EQ(sent.find('&'), std::string::npos) << target;
    EXPECT_FALSE(sent.empty());
    int length = 0;
    // curl_easy_unescape takes a null handle, and the length out-parameter gives the decoded size,
    // so zero bytes survive; the buffer is released with curl_free.
    char* raw = curl_easy_unescape(nullptr, sent.c_str(), static_cast<int>(sent.size()), &length);
    const std::string decoded(raw, static_cast<size_t>(length));
    curl_free(raw);
    // Traced: "Pass 1&" lowers to "pass", and the blank and the ampersand each become "?", giving
    // "pass?1?"; an empty password scrambles back to empty.
    EXPECT_EQ(ScrambleText(Text(decoded), ""), Text(typed == std::string("") ? "" : "pass?1?"));
  }
}

// A saved password that cannot be read leaves the box empty, and the
// sign-in goes ahead with the empty password.
TEST_F(SignInFlowTest, CountdownWithoutAReadablePasswordSignsInWithAnEmptyOne) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    // Each pass saves afresh, then either overwrites ann.dat with bytes that are no encrypted file
    // or removes it.
    SaveAutoLogin("pw");
    if (damaged) {
      WriteBytes(Local("ann.dat"), "not an encrypted file at all");
    } else {
      std::remove(Local("ann.dat").c_str());
    }
    // A fresh view and a fresh flow, so no countdown state or event from the earlier pass carries
    // over.
    m_view = FakeView();
    // A leftover password shows the box is emptied, not just left as it was.
    m_view.password = "left over";
    SignInFlow flow(m_view);
    flow.LoadSavedUsers();
    for (int i = 0; i < 3; ++i) flow.CountdownTick();
    EXPECT_EQ(m_view.password, Text());
    EXPECT_EQ(m_service.LastParam("/Handler.asp", "user"), "ann");
    EXPECT_EQ(ScrambleText(Text(m_service.LastParam("/Handler.asp", "password")), ""), Text());
    EXPECT_FALSE(Exists(Local("temp.tmp")));
  }
}

TEST_F(SignInFlowTest, ASecondSignInWhileOneRunsIsIgnored) {
  m_view.userName = "ann";
  m_view.password = "pw";
  // A click on "登录" dispatched while the codec pumps messages.
  int nested = 0;
  // Each status text re-enters SignIn, at most five times so the hook cannot recurse without end;
  // only one login request may go out.
  m_view.onStatus = [&] {
    if (nested++ < 5) m_flow.SignIn();
  };
  m_flow.SignIn();
  EXPECT_EQ(m_service.RequestCount("/Handler.asp"), 1);
  EXPECT_FALSE(m_flow.IsSigningIn());
}

TEST_F(SignInFlowTest, RegistrationPageOpensOnlyWhenAServerAnswers) {
  DesktopOpener opener;
  m_flow.OpenRegistrationPage();
  // With a live server, the registration page is the base address plus /reg.asp.
  EXPECT_EQ(opener.Opened(1), std::vector<std::string>{m_service.BaseUrl() + "/reg.asp"});

  UseServers({});
  // With no server and nothing kept, nothing more is opened, no box shows and the status line
  // stays empty.
  m_flow.OpenRegistrationPage();
  EXPECT_EQ(opener.Opened(1).size(), 1);
  EXPECT_TRUE(m_messages.empty());
  EXPECT_EQ(m_view.status, "") << "nothing kept: silent as always";
}

// No browser took the page: the user is told where to open it by hand.
TEST_F(SignInFlowTest, RegistrationPageThatNoBrowserTakesIsTold) {
  DesktopOpener opener(3);
  m_flow.OpenRegistrationPage();
  // The message arrives later, so events are pumped until it does.
  DesktopOpener::PumpUntil([&] { return !m_messages.empty(); });
  EXPECT_EQ(m_messages, std::vector<std::string>{"无法打开注册页面，请手动打开：" +
                                                 m_service.BaseUrl() + "/reg.asp"});
}

}  // namespace
}  // namespace zorva::test
