#include <QApplication>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/pelk_app.h"
#include "app/single_instance.h"
#include "core/cp936.h"
#include "core/xml.h"
#include "net/server_selection.h"
#include "platform/broken_pipes.h"
#include "platform/log_file.h"
#include "platform/message_box.h"
#include "platform/qt_translations.h"
#include "platform/shell.h"
#include "platform/startup_pages.h"
#include "player/ruffle_player.h"
#include "player/web_engine.h"
#include "workfolder/hand_off.h"
#include "workfolder/journal.h"

namespace {

constexpr char kUsage[] =
    "usage: zorva [--help | --version]\n"
    "The Zorva learning client: sign in, choose a lesson in the catalogue and press\n"
    "\"播放\" to play it page by page; games and other programs are fetched and\n"
    "started for you.\n"
    "\n"
    "Your folder: the installed command zorva keeps your copy of the program and\n"
    "your own files in $XDG_DATA_HOME/zorva (~/.local/share/zorva when\n"
    "XDG_DATA_HOME is unset) and starts the client there: the version file\n"
    "zorva.xml, the users file zorva_user.xml, saved passwords (NAME.dat), the\n"
    "download folder dl/, programs and updates, and the log zorva.log. Removing\n"
    "the package leaves the folder; to forget your users, passwords and updates,\n"
    "remove it yourself:\n"
    "  rm -r \"${XDG_DATA_HOME:-$HOME/.local/share}/zorva\"\n"
    "The client program itself (a build's, say) keeps these files in the folder\n"
    "it is started in.\n"
    "One client runs in a folder: a second start brings the running one's windows\n"
    "to the front and ends (code 0); while an update holds the folder it says so\n"
    "and ends (code 1).\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME            where the installed command keeps your folder\n"
    "  ZORVA_SERVER_CANDIDATES  \"a;b;c\": the servers to try, in this order, in\n"
    "                           place of the built-in ones\n"
    "  ZORVA_LOG_DEBUG=1        adds debug lines to zorva.log\n"
    "  ZORVA_MIXER_DEVICE       the ALSA mixer the volume slider sets (default)\n"
    "  ZORVA_PLAYER=timeline    movies play without a picture (no web engine)\n"
    "  ZORVA_PLAYER_LOG=1       the movie player page's messages go to the log\n"
    "\n"
    "Keys in the lesson window (the help page, menu \"帮助\", lists them all):\n"
    "  Enter in the catalogue   play the selected lesson\n"
    "  Space, Ctrl+Space        pause and go on\n"
    "  Left, Page Up            previous page (Ctrl+ these wherever the focus is)\n"
    "  Right, Page Down         next page (Ctrl+ these wherever the focus is)\n"
    "  Ctrl+F                   find a lesson; Esc closes the search field\n"
    "  F11                      full screen and back; Esc leaves it\n"
    "\n"
    "See also: man zorva.\n";

// Prints and returns true for the options that answer without starting the
// client; anything else on the command line is left to Qt.
bool AnswerOption(int argc, char** argv, int* exitCode) {
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    *exitCode = 0;
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("zorva %s\n", ZORVA_VERSION);
    std::printf("servers: %s\n", zorva::PlainHttpAllowed()
                                     ? "https, and plain http (ZORVA_ALLOW_PLAIN_HTTP or not a "
                                       "release build): passwords travel readable over http"
                                     : "https only");
    // The installed version as the update check sees it, when there is one.
    const zorva::Text installed = zorva::ReadXmlValue("zorva.xml", "zorva", "", "", "");
    if (!installed.IsEmpty()) std::printf("zorva.xml: %s\n", installed.c_str());
    *exitCode = 0;
    return true;
  }
  return false;
}

// Tells the user that an update holds the folder: in a box where there is a
// screen to show one on, and in the log.
void SayUpdateUnderWay(int argc, char** argv, const char* dir) {
  constexpr char kText[] = "正在更新程序，请稍后再试。";
  qWarning("an update is under way in %s: %s", dir, kText);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform &&
      (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0)) {
    return;
  }
  QApplication app(argc, argv);
  zorva::InstallQtTranslations();
  zorva::ShowMessage(zorva::FromUtf8(kText));
}

}  // namespace

int main(int argc, char** argv) {
  zorva::SurviveBrokenPipes();
  int exitCode = 0;
  if (AnswerOption(argc, argv, &exitCode)) return exitCode;

  // The client an updater starts again after the hand-off inherits the
  // number of the client that handed over.
  const char* handedOver = std::getenv(zorva::kClientPidEnv);
  const bool restarted = handedOver && *handedOver && std::to_string(::getpid()) != handedOver;
  // The updater this client may start learns from these whom to wait for
  // and what to start again when it is done.
  const std::string pid = std::to_string(::getpid());
  ::setenv(zorva::kClientPidEnv, pid.c_str(), 1);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
  if (!error) ::setenv(zorva::kClientProgramEnv, self.c_str(), 1);
  const std::filesystem::path current = std::filesystem::current_path(error);
  zorva::InstallLogFile(error ? "." : current.c_str(), "zorva");
  // One client per working directory, and none while an update holds it:
  // decided before anything here is read or changed.
  zorva::SingleInstance instance(error ? std::string(".") : current.string());
  switch (instance.Take(restarted)) {
    case zorva::SingleInstance::Claim::AnotherClient:
      qInfo("a client already runs in %s; %s", error ? "?" : current.c_str(),
            instance.AskOtherToShow() ? "its windows come to the front" : "it did not answer");
      return 0;
    case zorva::SingleInstance::Claim::UpdateUnderWay:
      SayUpdateUnderWay(argc, argv, error ? "?" : current.c_str());
      return 1;
    case zorva::SingleInstance::Claim::First:
      break;
  }
  // An update killed in the middle is rolled back before anything reads the
  // files it was replacing.
  std::string kept;
  if (!error && zorva::RecoverInterruptedRuns(current.string(), &kept) > 0) {
    qWarning("an interrupted update was rolled back%s", kept.empty() ? "" : ", not whole");
  }

  // Programs the client starts (the updater among them) get the environment
  // as it is now, not what the web engine is about to be given.
  zorva::KeepEnvironmentForPrograms();
  zorva::PrepareWebEngine();
  QApplication app(argc, argv);
  // The desktop entry's name, zorva.desktop: the compositor's icon and grouping.
  QGuiApplication::setDesktopFileName("zorva");
  qInfo("start %s in %s", ZORVA_VERSION, error ? "?" : current.c_str());
  if (!zorva::InstallQtTranslations())
    qInfo("Qt's Chinese texts are not installed: Qt's own texts stay English");
  // The web engine's set-up ran much code once; when the first movie shows,
  // start-up is over and that code goes back to the system.
  zorva::RufflePlayer::WhenFirstMovieShows([] { zorva::ReleaseStartupPagesLater(3000); });
  zorva::FrontWindows front;
  instance.Listen([&front] { front.Bring(); });
  zorva::CPelkApp pelk;
  if (!pelk.InitInstance()) {
    exitCode = zorva::CPelkApp::ExitCode();
  } else {
    exitCode = app.exec();
  }
  qInfo("end with code %d", exitCode);
  return exitCode;
}
