#include "player/ruffle_player.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QtDebug>

#include "player/movie_loader.h"
#include "player/page_message.h"
#include "player/player_scheme.h"
#include "player/web_engine.h"

namespace zorva {

// The page's end of the web channel: the page posts its news to `post`, and
// listens to `command`. Both carry JSON objects whose "type" names the
// message.
class PlayerBridge : public QObject {
  Q_OBJECT

 public:
  explicit PlayerBridge(RufflePlayer* player) : QObject(player), m_player(player) {}

  Q_INVOKABLE void post(const QJsonObject& message) { m_player->OnMessage(message); }

 signals:
  void command(const QJsonObject& message);

 private:
  RufflePlayer* m_player;
};

namespace {

// The world the program's script runs in: it shares the document with the
// page but none of the page's script objects, and the channel lives only
// here. A movie reaches the page's own world at most.
constexpr quint32 kProgramWorld = QWebEngineScript::ApplicationWorld;

// Carries messages between the channel and the page's script, which talk
// through window messages. Only the player's own messages go on to the
// program, each with only its own fields of their own kinds; the program
// checks them again.
constexpr char kRelayScript[] = R"(
(() => {
  "use strict";
  const kFields = {
    ready: {}, cleared: {},
    stored: { key: "string", value: "string" },
    removed: { key: "string" },
    shown: { movie: "number", command: "number" },
    report: { movie: "number", command: "number", frame: "number", total: "number",
              playing: "boolean" },
    failed: { movie: "number", why: "string" },
  };
  const kMostWaiting = 64;
  let bridge = null;
  const waiting = [];
  function clean(message) {
    if (!message || typeof message !== "object" || typeof message.type !== "string") return null;
    const fields = Object.prototype.hasOwnProperty.call(kFields, message.type) ?
      kFields[message.type] : null;
    if (!fields) return null;
    const out = { type: message.type };
    for (const [name, kind] of Object.entries(fields)) {
      if (typeof message[name] !== kind) return null;
      out[name] = message[name];
    }
    return out;
  }
  window.addEventListener("message", (event) => {
    if (event.source !== window || !event.data || event.data.zorvaTo !== "program") return;
    const message = clean(event.data.message);
    if (!message) return;
    if (bridge) bridge.post(message);
    else if (waiting.length < kMostWaiting) waiting.push(message);
  });
  new QWebChannel(qt.webChannelTransport, (channel) => {
    bridge = channel.objects.zorva;
    bridge.command.connect((message) => window.postMessage({ zorvaTo: "page", message }, "*"));
    for (const message of waiting.splice(0)) bridge.post(message);
  });
})();
)";

QString ChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The page goes nowhere but its own address and opens no window: a movie
// is content, and whatever it asks the browser to open stays unopened. The
// page's console goes to the log when ZORVA_PLAYER_LOG is set.
class PlayerPage : public QWebEnginePage {
 public:
  PlayerPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    QWebEngineSettings* page = settings();
    page->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    page->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    QWebEngineScript relay;
    relay.setName(QStringLiteral("zorva-player-relay"));
    relay.setSourceCode(ChannelLibrary() + QLatin1String(kRelayScript));
    relay.setInjectionPoint(QWebEngineScript::DocumentCreation);
    relay.setWorldId(kProgramWorld);
    relay.setRunsOnSubFrames(false);
    scripts().insert(relay);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (isMainFrame && PlayerSchemeHandler::IsPageUrl(url)) return true;
    qWarning().noquote() << "movie player: the page may not go to"
                         << url.toDisplayString().left(200);
    return false;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                const QString& source) override {
    static const bool log = !qEnvironmentVariableIsEmpty("ZORVA_PLAYER_LOG");
    if (log) qInfo().noquote() << "movie player page:" << source << line << message;
  }
};

std::function<void()>& FirstMovieAction() {
  static std::function<void()> action;
  return action;
}

void AfterFirstMovieShows() {
  static bool done = false;
  if (done) return;
  done = true;
  if (FirstMovieAction()) FirstMovieAction()();
}

QString ControlName(PlayerControl control) {
  switch (control) {
    case PlayerControl::Callbacks:
      return "callbacks";
    case PlayerControl::Suspend:
      return "suspend";
    case PlayerControl::Estimate:
      return "estimate";
  }
  return {};
}

}  // namespace

void RufflePlayer::WhenFirstMovieShows(std::function<void()> action) {
  FirstMovieAction() = std::move(action);
}

bool RufflePlayer::Available() {
  if (!WebEnginePrepared() || PlayerSchemeHandler::PlayerDirectory().isEmpty()) return false;
  const QByteArray given = qgetenv("QTWEBENGINEPROCESS_PATH");
  if (!given.isEmpty()) return QFileInfo::exists(QString::fromLocal8Bit(given));
  return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                           "/QtWebEngineProcess");
}

RufflePlayer::RufflePlayer(QWidget* parent)
    : QWebEngineView(parent),
      m_loader(std::make_unique<MovieLoader>()),
      m_bridge(new PlayerBridge(this)),
      m_session([this](const PageCommand& command) { Send(command); },
                [this](int frame) {
                  if (m_session.Movie() != m_shownMovie) {
                    m_shownMovie = m_session.Movie();
                    qDebug("movie player: movie %d shows its first frame", m_shownMovie);
                    AfterFirstMovieShows();
                  }
                  emit frameReported(frame);
                }) {
  setContextMenuPolicy(Qt::NoContextMenu);
  m_messageClock.start();
  PlayerSchemeHandler::Instance();
  auto* page = new PlayerPage(SharedWebProfile(), this);
  // White like the lesson window's blank page until a movie paints its own
  // background.
  page->setBackgroundColor(Qt::white);
  auto* channel = new QWebChannel(page);
  channel->registerObject("zorva", m_bridge);
  page->setWebChannel(channel, kProgramWorld);
  setPage(page);
  // What the movies saved reaches the file before the program ends.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_storage.Flush(); });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            OnRendererGone(static_cast<int>(status), exitCode);
          });
  page->setUrl(QUrl(PlayerSchemeHandler::PageUrl()));
}

RufflePlayer::~RufflePlayer() { DropHandedMovie(); }

void RufflePlayer::DropHandedMovie() {
  if (m_handed) PlayerSchemeHandler::Instance()->RemoveMovie(m_handed);
  m_handed = 0;
}

void RufflePlayer::LoadMovie(int layer, const Text& url) {
  if (layer != 0) return;
  // A page change: what the last page saved goes to the file now.
  m_storage.WriteSoon();
  DropHandedMovie();
  const int id = m_session.LoadMovie();
  auto arrived = [this, id, url](std::optional<std::string> bytes) {
    m_session.Arrived(id, url, std::move(bytes));
  };
  if (auto fetched = m_cache.Take(url)) {
    m_loader->Watch(std::move(*fetched), std::move(arrived));
  } else {
    m_loader->Start(url, std::move(arrived));
  }
}

void RufflePlayer::KeepSavedData(const Text& file) {
  // Paths are the file system's bytes, which Qt reads as UTF-8.
  m_storage = MovieStorage(QFile::decodeName(QByteArray(file.c_str(), file.GetLength())));
  if (m_session.IsPageReady()) SendSavedData();
}

// Before any movie: the page's storage then holds this learner's items and
// nothing else (another learner's, from an earlier page in this run).
void RufflePlayer::SendSavedData() {
  emit m_bridge->command(QJsonObject{{"type", "storage"}, {"items", m_storage.Items()}});
}

void RufflePlayer::Play() { m_session.Play(); }
void RufflePlayer::StopPlay() { m_session.StopPlay(); }
bool RufflePlayer::IsPlaying() { return m_session.IsPlaying(); }
int RufflePlayer::TotalFrames() { return m_session.TotalFrames(); }
int RufflePlayer::CurrentFrame() { return m_session.CurrentFrame(); }

void RufflePlayer::Send(const PageCommand& command) {
  QJsonObject message{{"movie", command.movie}, {"command", command.command}};
  switch (command.kind) {
    case PageCommand::Kind::Load: {
      DropHandedMovie();
      m_handed = command.movie;
      PlayerSchemeHandler::Instance()->AddMovie(
          command.movie,
          QByteArray(command.bytes.data(), static_cast<qsizetype>(command.bytes.size())));
      // The base is the movie's URL, so its own relative loads resolve
      // against it. Bytes beyond ASCII are percent-encoded, as the server
      // reads them.
      const QString base = QString::fromLatin1(
          QByteArray(command.base.c_str()).toPercentEncoding("!#$&'()*+,/:;=?@[]~%"));
      message.insert("type", "load");
      message.insert("url", QString("/movie/%1").arg(command.movie));
      message.insert("base", base);
      message.insert("play", command.play);
      message.insert("control", ControlName(command.control));
      break;
    }
    case PageCommand::Kind::Play:
      message.insert("type", "play");
      break;
    case PageCommand::Kind::Stop:
      message.insert("type", "stop");
      break;
    case PageCommand::Kind::Unload:
      DropHandedMovie();
      message.insert("type", "unload");
      break;
  }
  emit m_bridge->command(message);
}

void RufflePlayer::OnMessage(const QJsonObject& json) {
  // A page gone wrong gets a log line a second at most, not one a message.
  const qint64 now = m_messageClock.elapsed();
  const bool mayLog = now - m_lastDropLogged >= 1000;
  if (!m_budget.Take(now)) {
    if (mayLog) {
      qWarning("movie player: the page sends more messages than it may; %d dropped",
               m_budget.TakeDropped());
      m_lastDropLogged = now;
    }
    return;
  }
  const std::optional<PageMessage> message = ReadPageMessage(json);
  if (!message) {
    if (mayLog) {
      qWarning().noquote() << "movie player: a message the page does not send, dropped:"
                           << json.value("type").toString().left(40);
      m_lastDropLogged = now;
    }
    return;
  }
  const int movie = message->movie;
  const int command = message->command;
  switch (message->type) {
    case PageMessage::Type::Ready:
      SendSavedData();
      m_session.PageReady();
      break;
    case PageMessage::Type::Stored:
      m_storage.Set(message->key, message->value);
      break;
    case PageMessage::Type::Removed:
      m_storage.Remove(message->key);
      break;
    case PageMessage::Type::Cleared:
      m_storage.Clear();
      break;
    case PageMessage::Type::Shown:
      // The page holds the movie now: the scheme need not keep a copy.
      if (movie == m_handed) DropHandedMovie();
      m_session.Shown(movie, command);
      break;
    case PageMessage::Type::Report:
      m_session.Report(movie, command, message->frame, message->total, message->playing);
      break;
    case PageMessage::Type::Failed:
      qWarning().noquote() << "movie player: the page could not show the movie:" << message->why;
      if (movie == m_handed) DropHandedMovie();
      m_session.Failed(movie);
      break;
  }
}

void RufflePlayer::OnRendererGone(int status, int exitCode) {
  qWarning(
      "movie player: the page's renderer ended (status %d, exit code %d); loading the page again",
      status, exitCode);
  ++m_restarts;
  DropHandedMovie();
  const int delay = m_session.RendererGone();
  QTimer::singleShot(delay, this, [this] { page()->setUrl(QUrl(PlayerSchemeHandler::PageUrl())); });
}

}  // namespace zorva

#include "ruffle_player.moc"
