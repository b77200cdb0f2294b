/*
 * Runs the login dialog's logic through SignInView. It loads saved users and runs the auto-login
 * countdown. The online sign-in chooses a server, checks for updates, checks the credentials, then
 * saves the user and the offline key. It also handles the offline sign-in from that key and the
 * registration page. SignIn and SignInOffline guard a running attempt with m_signingIn and
 * re-enable the input controls after their Run method returns. A success fills the shared sign-in
 * values and ends the dialog with OK.
 */
#include "signin/sign_in_flow.h"

#include <QScopedValueRollback>
#include <QtGlobal>

#include <filesystem>

#include "core/conversions.h"
#include "core/cp936.h"
#include "core/xml.h"
#include "net/server_selection.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "platform/learner_folder.h"
#include "platform/program_values.h"
#include "platform/shell.h"
#include "signin/offline_choice.h"
#include "signin/offline_key.h"
#include "signin/saved_users.h"
#include "store/content_store.h"
#include "update/update_check.h"

namespace zorva {

namespace {

// The countdown starts by showing 3, and the sign-in runs on the third tick.
constexpr int kCountdownTicks = 3;
constexpr char kCountdownText[] =
    "即将自动登录，您可以点击自动登录选项来取消自动登录，自动登录剩余时间：";

// Whether the store holds a kept lesson whose files are all there. Opening
// a store makes its folder: a computer that never kept a lesson gets none
// from a sign-in.
bool StoreHoldsKeptLesson() {
  const std::string folder = LocalPath("store").str();
  std::error_code error;
  if (WorkingDirectory().IsEmpty() || !std::filesystem::is_directory(folder, error)) return false;
  ContentStore store(folder);
  std::string message;
  if (!store.Open(&message)) return false;
  for (const KeptLesson& lesson : store.Manifest().lessons) {
    // LooksWhole compares only file sizes with the manifest, so no lesson file is hashed at
    // sign-in.
    if (store.LooksWhole(lesson.key)) return true;
  }
  return false;
}

// The learner's folder when it exists, made by nothing here.
Text ExistingLearnerFolder(const Text& user) {
  if (user.IsEmpty() || WorkingDirectory().IsEmpty()) return Text();
  const Text folder = LocalPath("learners") + "/" + LearnerFolderName(user);
  std::error_code error;
  // A missing folder and a failed check both give an empty Text, which callers treat as having no
  // key.
  return std::filesystem::is_directory(folder.str(), error) ? folder : Text();
}

bool LearnerHasOfflineKey(const Text& user) {
  const Text folder = ExistingLearnerFolder(user);
  std::error_code error;
  return !folder.IsEmpty() &&
         std::filesystem::is_regular_file(folder.str() + "/" + kOfflineKeyName, error);
}

}  // namespace

void SignInFlow::SetStatus(const Text& text) {
  if (StatusWindow* status = m_view.StatusLine()) status->SetText(text);
}

void SignInFlow::SetStatusAndRepaint(const Text& text) {
  SetStatus(text);
  m_view.RepaintStatusLine();
}

void SignInFlow::LoadSavedUsers() {
  m_autoLoginTicks = 0;
  const SavedUsersFile file = zorva::LoadSavedUsers();
  for (size_t i = 0; i < file.names.size(); ++i) {
    m_view.InsertSavedUserName(static_cast<int>(i), file.names[i]);
  }
  m_view.SetUserName(file.defaultUser);
  if (file.autoLogin) m_view.SetAutoLoginChecked(true);
  // The file can only turn the box on; the countdown follows the box itself, so a box that is
  // already checked also starts it.
  if (m_view.AutoLoginChecked()) {
    SetStatus(FromUtf8(kCountdownText) + "3  " + FromUtf8("秒"));
    m_view.StartCountdown();
  }
}

void SignInFlow::CountdownTick() {
  if (!m_view.AutoLoginChecked()) {
    // Cancelled: the status line keeps the last countdown text.
    m_view.StopCountdown();
    return;
  }
  const Text user = m_view.UserName();
  // With kCountdownTicks 3: tick 1 shows 2 seconds, tick 2 shows 1, and tick 3 stops the timer and
  // signs in with the saved password.
  ++m_autoLoginTicks;
  if (m_autoLoginTicks < kCountdownTicks) {
    SetStatus(FromUtf8(kCountdownText) + "  " + IntToText(kCountdownTicks - m_autoLoginTicks) +
              "  " + FromUtf8("秒"));
    return;
  }
  m_view.StopCountdown();
  m_view.SetPassword(LoadSavedPassword(user, m_view.StatusLine()));
  SignIn();
}

void SignInFlow::SignIn() {
  if (m_signingIn) return;
  // The rollback clears m_signingIn whichever way RunSignIn returns.
  const QScopedValueRollback<bool> running(m_signingIn, true);
  RunSignIn();
  // Every way out leaves the input controls usable; after a success the
  // dialog is already ending and this has no visible effect.
  m_view.EnableInputControls(true);
}

void SignInFlow::RunSignIn() {
  m_view.StopCountdown();
  const Text user = m_view.UserName();
  const Text password = m_view.Password();
  m_view.EnableInputControls(false);

  if (user.IsEmpty()) {
    SetStatus(FromUtf8("对不起，您是不是忘记输入用户名称了？"));
    // Enabled first: a disabled box cannot take the focus.
    m_view.EnableInputControls(true);
    m_view.FocusUserName();
    return;
  }

  m_offlineOffered = false;
  m_view.ShowOfflineOffer(false);
  SetStatusAndRepaint(FromUtf8("正在检查您的互联网连接......"));
  const Text base = SelectServer();
  SetServerBaseAddress(base);
  // From here through the update check and the sign-in request the controls are enabled again;
  // m_signingIn makes a second click meanwhile do nothing.
  m_view.EnableInputControls(true);
  if (base.IsEmpty()) {
    SetStatus(FromUtf8("对不起，无法获取服务器信息!劳烦您检查一下您的互联网连接是否正确!!!"));
    // serverAnswered is false on this path, so only a kept lesson and the learner's key decide the
    // offer.
    const OfflineWorld world{false, StoreHoldsKeptLesson(), LearnerHasOfflineKey(user)};
    m_offlineOffered = DecideOfflineOffer(world) == OfflineOffer::OfferOffline;
    if (m_offlineOffered) m_view.ShowOfflineOffer(true);
    return;
  }

  SetStatusAndRepaint(FromUtf8("太好了，服务器连接正常！现在正在检查是否存在新版本......"));
  ReplaceUpdater();
  // After one failed hand-off, later attempts skip the update check.
  if (!m_updateHandOffFailed) {
    WindowUpdateView update(m_view.MessageOwner());
    switch (CheckProgramUpdate(update, m_view.DownloadProgress(), m_view.StatusLine())) {
      case UpdateCheckResult::GoOn:
        break;
      case UpdateCheckResult::HandedOver:
        // The update takes over, and the dialog is left for the quit request to end, without OK.
        return;
      case UpdateCheckResult::Failed:
        // The status line says what failed; the dialog stays for the user.
        m_updateHandOffFailed = true;
        return;
    }
  }

  SetStatusAndRepaint(FromUtf8("不错，服务器连接正常！现在正在向服务器认证用户和密码......"));
  const Text reply = FetchText(requests::SignIn(base, user, password));
  SignInValues& values = MutableSignedIn();
  values.lastReply = GetXmlValue(reply, "user_login", "", "", "");

  // Empty means no reply or no user_login element; any other value except "ok" is treated as a
  // refusal below.
  if (values.lastReply.IsEmpty()) {
    SetStatus(FromUtf8("糟糕，在登录的时候发生了错误，可能是用户名称或密码错误！"));
    m_view.EnableInputControls(true);
    m_view.FocusUserName();
    return;
  }
  // Only the exact lower-case "ok" is a success.
  if (!(values.lastReply == "ok")) return RefusePassword();

  SetStatus(FromUtf8("恭喜您，登录成功!现在正在处理信息......"));
  values.offline = false;
  values.userName = user;
  values.password = password;
  values.userType = GetXmlValue(reply, "user_type", "", "", "");

  // The name is added to the saved list only if it is not already there; the check box decides
  // whether the password is kept or its file removed.
  SaveUsers(m_view.SavedUserNames(), user, password, m_view.AutoLoginChecked(),
            m_view.StatusLine());
  // What lets this learner go on here when no server answers next time.
  const Text folder = OpenLearnerFolder(user);
  // A failed key write only logs a warning and does not stop the sign-in.
  if (!folder.IsEmpty() && !WriteOfflineKey(folder.str(), password.str())) {
    qWarning("the offline key of %s could not be written", ToUtf8(user).c_str());
  }

  SetStatus(Text());
  m_view.EndWithOk();
}

void SignInFlow::RefusePassword() {
  SetStatus(FromUtf8("用户名称或密码不对哦!再输入看看。"));
  m_view.SelectWholePassword();
  m_view.EnableInputControls(true);
  m_view.FocusPassword();
}

void SignInFlow::SignInOffline() {
  if (m_signingIn) return;
  const QScopedValueRollback<bool> running(m_signingIn, true);
  RunSignInOffline();
  m_view.EnableInputControls(true);
}

void SignInFlow::RunSignInOffline() {
  m_view.StopCountdown();
  const Text user = m_view.UserName();
  const Text password = m_view.Password();
  // Unlike the online path, the controls are not disabled yet, so the name box can take the focus
  // directly.
  if (user.IsEmpty()) {
    SetStatus(FromUtf8("对不起，您是不是忘记输入用户名称了？"));
    m_view.FocusUserName();
    return;
  }
  m_view.EnableInputControls(false);
  SetStatusAndRepaint(FromUtf8("正在核对密码......"));
  const Text folder = ExistingLearnerFolder(user);
  // A missing learner folder counts as Missing, so the user sees the same refusal as a learner
  // without a key.
  const OfflineKeyCheck check =
      folder.IsEmpty() ? OfflineKeyCheck::Missing : CheckOfflineKey(folder.str(), password.str());
  switch (DecideOfflineSignIn(check)) {
    case OfflineSignIn::WrongPassword:
      qInfo("offline sign-in of %s refused: not the password of the last online sign-in",
            ToUtf8(user).c_str());
      return RefusePassword();
    case OfflineSignIn::NeverOnlineHere:
      qInfo("offline sign-in of %s refused: never signed in here online", ToUtf8(user).c_str());
      SetStatus(FromUtf8(kNeverOnlineHereText));
      m_offlineOffered = false;
      m_view.ShowOfflineOffer(false);
      m_view.EnableInputControls(true);
      m_view.FocusUserName();
      return;
    case OfflineSignIn::Offline:
      break;
  }
  qInfo("%s signed in offline", ToUtf8(user).c_str());
  SignInValues& values = MutableSignedIn();
  values.offline = true;
  values.userName = user;
  values.password = password;
  // lastReply "ok" and an empty user type match what an online success leaves, and offline tells
  // the two apart.
  values.lastReply = Text("ok");
  values.userType = Text();
  SetStatus(Text());
  m_view.EndWithOk();
}

void SignInFlow::OpenRegistrationPage() {
  const Text base = SelectServer();
  SetServerBaseAddress(base);
  m_view.EnableInputControls(true);
  if (base.IsEmpty()) {
    // Beside the offer to learn offline, the user is told why registering
    // cannot go on; otherwise the dialog stays as it always was.
    if (m_offlineOffered)
      SetStatus(FromUtf8("注册新用户需要联网：现在没有服务器应答，请检查您的互联网连接。"));
    return;
  }
  ShellOpenDocument(requests::Registration(base), FromUtf8("注册页面"), m_view.MessageOwner());
}

}  // namespace zorva
