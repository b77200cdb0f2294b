/*
 * Sends every Qt message as one timestamped line to stderr and to a log file kept near 1 MiB.
 * InstallLogFile sets the shared state under g_mutex and then installs WriteLine as Qt's handler.
 * WriteLine formats each line outside the lock, then writes and rotates under it.
 */
#include "platform/log_file.h"

#include <QDateTime>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace zorva {

namespace {

constexpr long kMaxLogBytes = 1L << 20;

std::mutex g_mutex;
FILE* g_file = nullptr;
std::string g_path;
std::string g_program;
bool g_debug = false;

void OpenLog() {
  struct stat st;
  if (::stat(g_path.c_str(), &st) == 0 && st.st_size > kMaxLogBytes) {
    // The rename replaces an earlier ".1" file, so at most one old log is kept.
    std::rename(g_path.c_str(), (g_path + ".1").c_str());
  }
  // Append mode keeps earlier lines; glibc's "e" flag sets close-on-exec, so programs started
  // later do not inherit the descriptor.
  g_file = std::fopen(g_path.c_str(), "ae");
}

const char* LevelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "debug";
    case QtInfoMsg:
      return "info";
    case QtWarningMsg:
      return "warning";
    case QtCriticalMsg:
      return "error";
    case QtFatalMsg:
      return "fatal";
  }
  return "?";
}

// The web engine reports its settings (GL type, surface, every switch it
// started with: some 35 lines) as information at each start; to us that is
// debug detail.
bool IsLibraryDetail(const char* category) {
  return category && std::strcmp(category, "qt.webenginecontext") == 0;
}

void WriteLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtInfoMsg && IsLibraryDetail(context.category)) type = QtDebugMsg;
  if (type == QtDebugMsg && !g_debug) return;
  const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + " " +
                          QByteArray(g_program.c_str()) + "[" +
                          QByteArray::number(static_cast<qint64>(::getpid())) + "] " +
                          LevelName(type) + ": " + message.toUtf8() + "\n";
  std::lock_guard lock(g_mutex);
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  if (g_file) {
    // The size is checked before writing, so the file grows one line past the limit and moves
    // aside at the next line. A failed reopen leaves g_file null and stderr as the only log.
    if (std::ftell(g_file) > kMaxLogBytes) {
      std::fclose(g_file);
      OpenLog();
    }
    if (g_file) {
      std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), g_file);
      std::fflush(g_file);
    }
  }
  // The fatal line is written and flushed before the program ends.
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

void InstallLogFile(const char* dir, const char* program) {
  {
    std::lock_guard lock(g_mutex);
    const char* detail = std::getenv(kLogDetailVariable);
    // Debug lines are written only when the variable is set, non-empty and not exactly "0"; "00"
    // counts as on.
    g_debug = detail && *detail && std::strcmp(detail, "0") != 0;
    g_program = program;
    g_path = std::string(dir) + (std::strcmp(dir, "/") == 0 ? "" : "/") + kLogFileName;
    if (g_file) std::fclose(g_file);
    OpenLog();
  }
  qInstallMessageHandler(WriteLine);
}

}  // namespace zorva
