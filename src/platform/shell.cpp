#include "platform/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
#include <QWidget>

#include <optional>

#include "platform/message_box.h"
#include "platform/qt_text.h"

namespace zorva {

namespace {

// Local paths hold the bytes the file system gave (the working directory)
// and go back to it in that encoding, not as code page 936 text.
QString FromPathBytes(const Text& path) {
  return QFile::decodeName(QByteArray(path.c_str(), path.GetLength()));
}

std::optional<QProcessEnvironment>& ProgramEnvironment() {
  static std::optional<QProcessEnvironment> kept;
  return kept;
}

}  // namespace

void KeepEnvironmentForPrograms() {
  ProgramEnvironment() = QProcessEnvironment::systemEnvironment();
}

void ShellOpenDocument(const Text& pathOrUrl, const Text& pageName, QWidget* owner) {
  const std::string_view bytes = pathOrUrl.view();
  const bool web = bytes.starts_with("http://") || bytes.starts_with("https://");
  const QUrl url = web ? QUrl(ToQString(pathOrUrl)) : QUrl::fromLocalFile(FromPathBytes(pathOrUrl));
  if (pageName.IsEmpty()) {
    QDesktopServices::openUrl(url);
    return;
  }
  // QDesktopServices starts xdg-open and forgets it; only xdg-open's exit
  // status says that no browser took the page. The process is never stopped
  // here, as it may be the browser's own, and goes once it ends.
  const QString where = web ? url.toString() : QDir::toNativeSeparators(url.toLocalFile());
  const Text message = FromQString(QStringLiteral("无法打开") + ToQString(pageName) +
                                   QStringLiteral("，请手动打开：") + where);
  auto* opener = new QProcess;
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({QString::fromLatin1(url.toEncoded())});
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  opener->setStandardInputFile(QProcess::nullDevice());
  if (ProgramEnvironment()) opener->setProcessEnvironment(*ProgramEnvironment());
  const QPointer<QWidget> box(owner);
  QObject::connect(opener, &QProcess::errorOccurred, opener,
                   [opener, message, box](QProcess::ProcessError error) {
                     // A crash is told by finished as well.
                     if (error != QProcess::FailedToStart) return;
                     opener->deleteLater();
                     ShowMessage(message, box.data());
                   });
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, message, box](int code, QProcess::ExitStatus status) {
                     opener->deleteLater();
                     if (status != QProcess::NormalExit || code != 0) {
                       ShowMessage(message, box.data());
                     }
                   });
  opener->start();
}

bool StartProgram(const Text& program, const Text& parameters, int64_t* pid) {
  QProcess process;
  process.setProgram(FromPathBytes(program));
  process.setArguments(QProcess::splitCommand(ToQString(parameters)));
  if (ProgramEnvironment()) process.setProcessEnvironment(*ProgramEnvironment());
  qint64 started = 0;
  const bool ok = process.startDetached(&started);
  if (pid) *pid = ok ? started : 0;
  return ok;
}

}  // namespace zorva
