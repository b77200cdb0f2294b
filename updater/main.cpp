// zupdate: the updater the client hands off to. Started without arguments
// in the client's working directory, it applies the signed job
// "dl/download.xml" and, when the client ended for it, starts the client
// again.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <system_error>

#include "controls/artwork.h"
#include "core/cp936.h"
#include "core/pump.h"
#include "platform/broken_pipes.h"
#include "platform/log_file.h"
#include "platform/message_box.h"
#include "platform/program_values.h"
#include "platform/qt_translations.h"
#include "platform/quit.h"
#include "platform/shell.h"
#include "updater/client_restart.h"
#include "updater/job_keys.h"
#include "updater/package_install.h"
#include "updater/shown_text.h"
#include "updater/update_run.h"
#include "updater/update_waits.h"
#include "updater/update_window.h"
#include "workfolder/hand_off.h"
#include "workfolder/journal.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: zupdate.exe [--version | --recover | --install-from PROGRAM_DIR]\n"
    "The Zorva updater. Run in the client's working directory, it applies the signed\n"
    "job dl/download.xml: downloads every file it lists into a staging folder under\n"
    "dl/, checks each size and SHA-256, puts the files in place (the old ones come\n"
    "back on any failure or cancel) and starts the client again when the job asks.\n"
    "The job is used once: it leaves dl/download.xml as soon as the run starts.\n"
    "A run that was killed is rolled back at the next start. A job of the installed\n"
    "version repairs: it puts back only the files that are missing or differ.\n"
    "One updater at a time works in a folder (the lock on zupdate.lock there);\n"
    "a second one, a --recover or an --install-from refuses while it runs.\n"
    "When the client that handed over (ZORVA_CLIENT_PID) ended for a program\n"
    "update, it is started again whatever came of the job (ZORVA_CLIENT_PROGRAM,\n"
    "else ./zorva).\n"
    "  --version  print the version and the update key this build trusts\n"
    "  --recover  only roll back what an interrupted run left, then end\n"
    "  --install-from PROGRAM_DIR\n"
    "             put an installed package's program into the working directory\n"
    "             when it has none yet or the package's version is newer\n"
    "Environment for tests: ZORVA_UPDATER_RESULT_MS, how long the window keeps\n"
    "the result on screen (2000); ZORVA_UPDATER_TEST_STOP_AT=REGEX, stop (SIGSTOP)\n"
    "at the first step (as logged) that REGEX matches.\n"
    "Exit code: 0 applied, 1 refused or failed (nothing changed), 2 cancelled.\n";

std::atomic<bool> g_cancel{false};

void OnSignal(int) { g_cancel.store(true); }

// A window only where somebody can see it: a platform that draws nowhere
// would leave a refusal's message box waiting forever.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform &&
      (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0)) {
    return false;
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return platform && *platform;
}

int EnvMs(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  return (end && *end == '\0' && ms >= 0 && ms <= 60000) ? static_cast<int>(ms) : fallback;
}

// For tests that must catch the updater at a known step: with
// ZORVA_UPDATER_TEST_STOP_AT set to a regular expression (ECMAScript), the
// first step whose text it matches is shown (and logged), and then the
// updater stops itself with SIGSTOP until it is sent SIGCONT.
class StopAtStepView : public zorva::UpdaterView {
 public:
  explicit StopAtStepView(zorva::UpdaterView& inner) : m_inner(inner) {
    const char* at = std::getenv("ZORVA_UPDATER_TEST_STOP_AT");
    if (at && *at) {
      try {
        m_at = std::regex(at);
      } catch (const std::regex_error&) {
        qWarning("ZORVA_UPDATER_TEST_STOP_AT is no regular expression");
      }
    }
  }
  void ShowStep(const std::string& text) override {
    m_inner.ShowStep(text);
    if (m_at && std::regex_search(text, *m_at)) {
      m_at.reset();
      ::raise(SIGSTOP);
    }
  }
  zorva::ProgressBar* Progress() override { return m_inner.Progress(); }
  zorva::StatusWindow* Status() override { return m_inner.Status(); }

 private:
  zorva::UpdaterView& m_inner;
  std::optional<std::regex> m_at;
};

// Keeps the window up for ms milliseconds, or until it is closed.
void KeepShown(zorva::UpdateWindow& window, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (window.isVisible() && std::chrono::steady_clock::now() < until) {
    zorva::PumpMessages();
    ::usleep(20 * 1000);
  }
}

// What the command line asks for.
struct Request {
  enum class Kind { Job, Recover, InstallFrom, Version, Usage } kind = Kind::Job;
  const char* packageDir = nullptr;
  bool help = false;
};

Request ParseArguments(int argc, char** argv) {
  Request request;
  if (argc == 1) return request;
  if (argc == 2 && std::strcmp(argv[1], "--recover") == 0) {
    request.kind = Request::Kind::Recover;
  } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    request.kind = Request::Kind::Version;
  } else if (argc == 3 && std::strcmp(argv[1], "--install-from") == 0) {
    request.kind = Request::Kind::InstallFrom;
    request.packageDir = argv[2];
  } else {
    request.kind = Request::Kind::Usage;
    request.help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
  }
  return request;
}

// zupdate.exe --recover: only the recovery of interrupted runs.
int Recover(const fs::path& work) {
  std::string problem;
  bool busy = false;
  const int rolledBack = zorva::RecoverInterruptedRuns(work.string(), &problem, &busy);
  if (busy) {
    qWarning("%s这次不恢复任何文件。", zorva::kAnotherUpdateRunning);
    return 1;
  }
  if (rolledBack > 0) qWarning("an interrupted update was rolled back");
  if (!problem.empty()) {
    qWarning("an interrupted update could not be rolled back whole; see %s", problem.c_str());
    return 1;
  }
  return 0;
}

// zupdate.exe --install-from: the recovery of interrupted runs and the copy
// hold the folder's update lock together (InstallPackageProgram).
int InstallFrom(const fs::path& work, const char* packageDir) {
  struct QuietView : zorva::UpdaterView {
    void ShowStep(const std::string&) override {}
  } quiet;
  const zorva::UpdateResult copied =
      zorva::InstallPackageProgram(zorva::Text(work.string()), packageDir, quiet);
  switch (copied.outcome) {
    case zorva::UpdateOutcome::Applied:
      qInfo("the package's program in %s is now the working directory's",
            zorva::Shown(packageDir).c_str());
      return 0;
    case zorva::UpdateOutcome::Refused:
      if (copied.message.starts_with(zorva::kAnotherUpdateRunning)) {
        qWarning("%s", copied.message.c_str());
        return 1;
      }
      // The launcher starts the client all the same: as a second start,
      // it brings the running one to the front.
      if (copied.message.starts_with(zorva::kClientRunsHere)) {
        qInfo("%s", copied.message.c_str());
      }
      return 0;
    default:
      qWarning("%s", copied.message.c_str());
      return 1;
  }
}

// The application the run needs: with widgets where somebody can see them.
std::unique_ptr<QCoreApplication> MakeApplication(bool gui, int& argc, char** argv) {
  if (!gui) return std::make_unique<QCoreApplication>(argc, argv);
  auto app = std::make_unique<QApplication>(argc, argv);
  // The message boxes' buttons in Chinese, as the client's.
  if (!zorva::InstallQtTranslations())
    qInfo("Qt's Chinese texts are not installed: Qt's own texts stay English");
  return app;
}

// The result in the log, and in the window: kept up long enough to read,
// or, for a refusal or failure, in a message box.
void ShowResult(const zorva::UpdateResult& result, zorva::UpdateWindow* window) {
  switch (result.outcome) {
    case zorva::UpdateOutcome::Applied:
      if (result.changed > 0) {
        qInfo("update applied");
      } else {
        qInfo("nothing to do: every file of the job is in place");
      }
      qInfo("%s", result.message.c_str());
      break;
    case zorva::UpdateOutcome::Cancelled:
      qInfo("%s", result.message.c_str());
      break;
    default:
      qWarning("%s", result.message.c_str());
      break;
  }
  if (!window) return;
  window->ShowResult(result.message);
  if (result.outcome == zorva::UpdateOutcome::Applied ||
      result.outcome == zorva::UpdateOutcome::Cancelled) {
    // Long enough to read: the window would otherwise flash by.
    KeepShown(*window, EnvMs("ZORVA_UPDATER_RESULT_MS", 2000));
  } else {
    zorva::ShowMessage(zorva::FromUtf8(result.message), window);
  }
}

// Starts the client again when it ended for this job (DecideClientRestart),
// once the client that handed over has ended: two clients must not run in
// one folder.
void RestartClient(const zorva::UpdateResult& result, pid_t clientPid, const fs::path& work,
                   zorva::UpdateWindow* window) {
  zorva::ClientRestart restart = zorva::DecideClientRestart(result, clientPid > 0);
  if (restart.start && clientPid > 0 && !zorva::WaitForProcessEnd(clientPid, nullptr, 100)) {
    if (window) window->ShowStep("正在等待 Zorva 退出……");
    restart.start = zorva::WaitForProcessEnd(clientPid, nullptr, restart.waitMs);
    if (!restart.start) qWarning("the client %d did not end; it is not started again", clientPid);
  }
  if (window) window->hide();
  if (!restart.start) return;
  const fs::path client = zorva::ClientProgram(work);
  if (zorva::StartProgram(zorva::Text(client.string()))) {
    qInfo("started %s again", zorva::Shown(client.string()).c_str());
  } else {
    qWarning("could not start %s again", zorva::Shown(client.string()).c_str());
  }
}

// Applies the job in the working directory, in a window where there is a
// display, and starts the client again when it ended for the job.
int RunJob(const fs::path& work, int& argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const bool gui = HasDisplay();
  const std::unique_ptr<QCoreApplication> app = MakeApplication(gui, argc, argv);
  zorva::InstallQtMessagePump();
  zorva::SetWorkingDirectory(zorva::Text(work.string()));

  zorva::UpdateOptions options;
  options.workDir = zorva::Text(work.string());
  options.key = zorva::BuiltInPublicKey();
  options.clientPid = zorva::ClientPidFrom(std::getenv(zorva::kClientPidEnv));

  std::unique_ptr<zorva::UpdateWindow> window;
  zorva::TerminalView terminal;
  zorva::UpdaterView* shown = &terminal;
  if (gui) {
    // The program's icon, on the window and on its message boxes.
    QApplication::setWindowIcon(zorva::ProgramIcon());
    window = std::make_unique<zorva::UpdateWindow>(&g_cancel);
    window->ShowCentred();
    shown = window.get();
  }
  StopAtStepView view(*shown);
  const zorva::UpdateResult result = zorva::ApplyUpdateJob(options, view, g_cancel);
  if (window) window->Done();
  ShowResult(result, window.get());
  RestartClient(result, options.clientPid, work, window.get());
  switch (result.outcome) {
    case zorva::UpdateOutcome::Applied:
      return 0;
    case zorva::UpdateOutcome::Cancelled:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed stderr must not stop the updater before it starts the client
  // again.
  zorva::SurviveBrokenPipes();
  const Request request = ParseArguments(argc, argv);
  if (request.kind == Request::Kind::Version) {
    std::printf("zupdate.exe %s\n%s\n", ZORVA_VERSION, zorva::TrustedKeyDescription().c_str());
    return 0;
  }
  if (request.kind == Request::Kind::Usage) {
    std::fputs(kUsage, request.help ? stdout : stderr);
    return request.help ? 0 : 2;
  }
  std::error_code error;
  const fs::path work = fs::current_path(error);
  if (error) {
    std::fprintf(stderr, "zupdate: no working directory: %s\n", error.message().c_str());
    return 1;
  }
  zorva::InstallLogFile(work.c_str(), "zupdate");
  qInfo("%s", zorva::TrustedKeyDescription().c_str());
  switch (request.kind) {
    case Request::Kind::Recover:
      return Recover(work);
    case Request::Kind::InstallFrom:
      return InstallFrom(work, request.packageDir);
    default:
      return RunJob(work, argc, argv);
  }
}
