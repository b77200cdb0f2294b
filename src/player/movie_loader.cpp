/*
 * Starts movie fetches on Qt's thread pool and watches one at a time through a QFutureWatcher,
 * calling the stored done callback on this object's thread. Start and Watch first abandon the
 * current fetch, flagging it to stop and dropping its watcher and callback.
 */
#include "player/movie_loader.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "net/movie_fetch.h"

namespace zorva {

RunningFetch StartMovieFetch(const Text& url) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  QFuture<std::optional<std::string>> result = QtConcurrent::run(
      [url, cancel]() -> std::optional<std::string> { return FetchMovie(url, cancel.get()); });
  return {std::move(result), std::move(cancel)};
}

MovieLoader::MovieLoader(QObject* parent) : QObject(parent) {}

MovieLoader::~MovieLoader() { Abandon(); }

void MovieLoader::Start(const Text& url, Done done) {
  Watch(StartMovieFetch(url), std::move(done));
}

void MovieLoader::Watch(RunningFetch fetch, Done done) {
  Abandon();
  m_cancel = std::move(fetch.cancel);
  m_done = std::move(done);
  m_watcher = std::make_unique<QFutureWatcher<Result>>();
  QFutureWatcher<Result>* watcher = m_watcher.get();
  // A finished signal from a watcher that is no longer the current one is ignored.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    if (watcher != m_watcher.get()) return;
    Result result = watcher->result();
    Done finished = std::move(m_done);
    // The callback and cancel flag are cleared before done runs, so a later Abandon does not flag
    // a fetch that has already ended.
    m_done = nullptr;
    m_cancel.reset();
    if (finished) finished(std::move(result));
  });
  // The future is set only after the connection, so a fetch that has already finished still
  // reports.
  watcher->setFuture(std::move(fetch.result));
}

void MovieLoader::Abandon() {
  if (m_cancel) m_cancel->store(true);
  m_cancel.reset();
  m_done = nullptr;
  if (m_watcher) {
    m_watcher->disconnect(this);
    // The worker may still run; the future keeps its own state alive, and
    // the watcher goes once it has stopped watching.
    m_watcher.reset();
  }
}

}  // namespace zorva
