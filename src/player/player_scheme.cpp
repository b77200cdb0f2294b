/*
 * Answers requests on the player's scheme from two sources: movies held in memory under
 * "/movie/<id>", and files read by bare name from the player folder. Instance makes one handler
 * per process, owned by the shared web profile and installed on it. RufflePlayer adds a movie
 * before telling the page to load it and removes it once shown. PageUrl and IsPageUrl fix the one
 * address the view may open.
 */
#include "player/player_scheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

#include "player/web_engine.h"

namespace zorva {

namespace {

// Chooses the content type by file ending alone; anything else is served as raw bytes.
QByteArray MimeType(const QString& name) {
  if (name.endsWith(".html")) return "text/html";
  if (name.endsWith(".js")) return "text/javascript";
  if (name.endsWith(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

bool HasRuffle(const QString& dir) { return QFileInfo::exists(dir + "/ruffle.js"); }

}  // namespace

PlayerSchemeHandler::PlayerSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

PlayerSchemeHandler* PlayerSchemeHandler::Instance() {
  // A function-local static: the handler is made and installed on the first call only, and the
  // profile, as its parent, owns it.
  static PlayerSchemeHandler* handler = [] {
    QWebEngineProfile* profile = SharedWebProfile();
    auto* created = new PlayerSchemeHandler(profile);
    profile->installUrlSchemeHandler(kPlayerScheme, created);
    return created;
  }();
  return handler;
}

QString PlayerSchemeHandler::PlayerDirectory() {
  const QString beside = QCoreApplication::applicationDirPath() + "/player";
  // The folder beside the program comes first; each folder counts only if it holds ruffle.js.
  if (HasRuffle(beside)) return beside;
#ifdef ZORVA_PLAYER_BUILD_DIR
  if (HasRuffle(ZORVA_PLAYER_BUILD_DIR)) return ZORVA_PLAYER_BUILD_DIR;
#endif
  return {};
}

QString PlayerSchemeHandler::PageUrl() {
  // Without a GPU, WebGL would run on a software rasteriser, which costs more
  // than Ruffle's own canvas renderer; with one, Ruffle picks as it likes.
  return QString(kPlayerScheme) + "://app/player.html" +
         (WebEngineHasGpu() ? "" : "?renderer=canvas");
}

bool PlayerSchemeHandler::IsPageUrl(const QUrl& url) {
  const QUrl page(PageUrl());
  // Query and fragment may differ, but user info or an explicit port make it another address.
  return url.scheme() == page.scheme() && url.host() == page.host() && url.path() == page.path() &&
         url.userInfo().isEmpty() && url.port() == -1;
}

void PlayerSchemeHandler::AddMovie(int id, QByteArray bytes) {
  m_movies.insert(id, std::move(bytes));
}

void PlayerSchemeHandler::RemoveMovie(int id) { m_movies.remove(id); }

void PlayerSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QString path = job->requestUrl().path();
  // The buffer is parented to the job, so it lives as long as the job.
  auto reply = [job](const QByteArray& mime, QByteArray data) {
    auto* buffer = new QBuffer(job);
    buffer->setData(std::move(data));
    job->reply(mime, buffer);
  };
  if (path.startsWith("/movie/")) {
    bool ok = false;
    // Skips the seven characters of "/movie/"; toInt fails on anything but a number, e.g.
    // "/movie/12x".
    const int id = path.mid(7).toInt(&ok);
    if (ok && m_movies.contains(id))
      return reply("application/x-shockwave-flash", m_movies.value(id));
    return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
  const QString name = path.mid(1);
  const QString dir = PlayerDirectory();
  // Only a bare name directly in the folder is served: names with separators or a leading dot, "."
  // and ".." among them, are refused.
  if (dir.isEmpty() || name.isEmpty() || name.contains('/') || name.contains('\\') ||
      name.startsWith('.')) {
    return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
  QFile file(dir + "/" + name);
  // A file that cannot be opened answers not found, like a refused name.
  if (!file.open(QIODevice::ReadOnly)) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  reply(MimeType(name), file.readAll());
}

}  // namespace zorva
