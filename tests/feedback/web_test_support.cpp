/*
 * Helpers that let feedback tests drive a web engine page from the Qt event loop. Every wait here
 * spins QTest::qWaitFor for up to kGenerousMs, so engine callbacks and signals keep arriving while
 * a test waits. RunScript turns the page's asynchronous script call into a returned value, and
 * ClickElement uses it to find an element's centre before sending a real mouse click. LoadRecorder
 * collects loadFinished results into a shared list that WaitFor polls. SilentServer is a
 * non-blocking loopback listener whose accepted sockets stay open, unanswered, until it is
 * destroyed.
 */
#include "web_test_support.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/quit.h"
#include "player/web_engine.h"
#include "support/test_app.h"

namespace zorva::test {

namespace {

// The machine may be busy: a first page takes seconds there.
constexpr int kGenerousMs = 60000;

}  // namespace

void EnsureWebApplication() {
  // PrepareWebEngine is passed as the step before the application and InstallQtMessagePump as the
  // step after it; when creation happens is left to TestApp.
  TestApp("feedback_tests", {.before = PrepareWebEngine, .after = InstallQtMessagePump});
}

QVariant RunScript(QWebEnginePage* page, const QString& source, quint32 world) {
  struct State {
    bool done = false;
    QVariant result;
  };
  // The state is shared with the callback rather than kept on the stack because, on a time-out,
  // this function returns while the engine may still call back later; the shared pointer keeps the
  // state alive until then.
  auto state = std::make_shared<State>();
  page->runJavaScript(source, world, [state](const QVariant& value) {
    state->result = value;
    state->done = true;
  });
  // On time-out an empty, invalid QVariant comes back, which callers can tell apart from a
  // script's own null result.
  if (!QTest::qWaitFor([&] { return state->done; }, kGenerousMs)) return {};
  return state->result;
}

LoadRecorder::LoadRecorder(QWebEnginePage* page) {
  // The lambda holds its own copy of the shared list, so it can still append after the recorder is
  // gone; with page as the context object, the connection ends when the page is destroyed.
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [loads = m_loads, page](bool ok) {
    loads->push_back({page->url(), ok});
  });
}

bool LoadRecorder::WaitFor(const QUrl& url, bool* ok) const {
  const auto find = [&]() -> const Load* {
    for (const Load& load : *m_loads)
      if (load.url == url) return &load;
    return nullptr;
  };
  (void)QTest::qWaitFor([&] { return find() != nullptr; }, kGenerousMs);
  const Load* load = find();
  if (ok) *ok = load && load->ok;
  return load != nullptr;
}

SilentServer::SilentServer() {
  // Non-blocking, so accept in WaitForConnection returns at once when no client is waiting instead
  // of stalling the event loop the wait runs.
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zero-initialised port asks the system for any free one; getsockname below reads back
  // which, for Base.
  socklen_t length = sizeof address;
  ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(m_listener, 8);
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  // Accepted connections are closed only here, so a client stays waiting for the whole life of the
  // server.
  for (int fd : m_connections) ::close(fd);
  ::close(m_listener);
}

std::string SilentServer::Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

bool SilentServer::WaitForConnection() {
  return QTest::qWaitFor(
      [this] {
        // Each poll accepts at most one client; because earlier connections stay in m_connections,
        // a later call returns true at once.
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd >= 0) m_connections.push_back(fd);
        return !m_connections.empty();
      },
      kGenerousMs);
}

bool ClickElement(QWidget* view, QWebEnginePage* page, const QString& selector) {
  const QVariant rect =
      RunScript(page, QStringLiteral("(function () { var e = document.querySelector('%1');"
                                     " if (!e) return null; var r = e.getBoundingClientRect();"
                                     " return JSON.stringify({x: r.left + r.width / 2,"
                                     " y: r.top + r.height / 2}); })()")
                          .arg(selector));
  // An invalid variant means the script timed out; null means no element matched the selector.
  if (!rect.isValid() || rect.isNull()) return false;
  const QJsonObject point = QJsonDocument::fromJson(rect.toString().toUtf8()).object();
  // The click goes to the focus proxy when the view has one, otherwise to the view itself.
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  // The centre is rounded to whole pixels, e.g. left 10 and width 101 give x 60.5, rounded to 61,
  // and is used unchanged as widget coordinates.
  const QPoint at(qRound(point.value("x").toDouble()), qRound(point.value("y").toDouble()));
  QTest::mouseClick(target, Qt::LeftButton, {}, at);
  return true;
}

}  // namespace zorva::test
