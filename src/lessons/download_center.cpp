#include "lessons/download_center.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <set>

#include "core/cp936.h"
#include "lessons/kept_movies.h"
#include "net/movie_fetch.h"
#include "net/transfer.h"
#include "platform/program_values.h"

namespace zorva {

namespace {

// Progress is published at most this often while a file arrives.
constexpr qint64 kProgressIntervalMs = 250;

}  // namespace

// Owns the store and the queue; lives on the centre's thread.
class DownloadCenter::Worker : public QObject {
 public:
  Worker(DownloadCenter* center, std::string folder, StoreLimits limits, bool offline)
      : m_center(center),
        m_offline(offline),
        m_store(std::move(folder)),
        m_queue(m_store, limits) {}

  // A store that does not exist yet is made only when a lesson is kept, so
  // a program that never keeps one leaves no folder behind.
  void Start() {
    if (QFileInfo::exists(QString::fromStdString(m_store.Folder()))) Open();
    m_queue.SetStageHook([this](QueueStage stage, uint64_t) {
      if (stage == QueueStage::BodyWritten && m_sincePublish.elapsed() >= kProgressIntervalMs) {
        Publish();
      }
    });
    m_clock.start();
    Publish();
    Pump();
  }

  void Open() {
    std::string message;
    m_usable = m_store.Open(&message) && m_queue.Load(&message);
    m_storeError = m_usable ? std::string() : message;
    if (m_usable && m_store.SavedStorageLimit())
      m_queue.SetStorageLimit(*m_store.SavedStorageLimit());
    if (m_usable)
      QMetaObject::invokeMethod(
          this, [this] { RevalidateAll(); }, Qt::QueuedConnection);
  }

  // Asks whether the kept lessons are still current, once a run: a lesson
  // that changed on the server is fetched again in the background. Without
  // a server nothing changes.
  void RevalidateAll() {
    // Learning offline, no server is asked anything until the next sign-in.
    if (m_offline) return Publish();
    std::vector<std::string> keys;
    for (const KeptLesson& lesson : m_store.Manifest().lessons) keys.push_back(lesson.key);
    for (const std::string& key : keys) {
      if (m_queue.JobFor(key) || !m_store.LooksWhole(key)) continue;
      std::vector<std::string> changed;
      if (!m_queue.Revalidate(key, &changed, &m_cancel)) return;
      std::string message;
      if (!changed.empty() && !m_queue.Update(key, changed, &message)) Notice(message);
    }
    Publish();
    Pump();
  }

  // What goes wrong is said once for all the lessons: a subject kept
  // twice in a row must not raise a message per lesson. A lesson already
  // in the queue is left as it is.
  void KeepLessons(const Text& base, const std::vector<LessonAsked>& lessons) {
    if (!m_usable) Open();
    if (!m_usable) {
      Publish();
      return Notice(m_storeError);
    }
    std::string unread, refused;
    for (const LessonAsked& asked : lessons) {
      if (m_closing) return;
      const std::string title = ToUtf8(asked.entry.title);
      if (m_queue.JobFor(ToUtf8(asked.entry.dir))) continue;
      const Text pageList = FetchPageList(asked.pageListUrl);
      std::string message;
      auto lesson = LessonToKeepFrom(base, asked.entry, pageList, &message);
      if (pageList.IsEmpty()) {
        unread += "\n" + title;
      } else if (!lesson || !m_queue.Enqueue(*lesson, &message)) {
        refused += "\n" + title + "：" + message;
      }
      Publish();
    }
    std::string notice;
    if (!unread.empty()) notice = "以下课程的页面列表没有读到，未能保存：" + unread;
    if (!refused.empty()) {
      notice += (notice.empty() ? "" : "\n\n") + std::string("以下课程未能保存：") + refused;
    }
    if (!notice.empty()) Notice(notice);
    Pump();
  }

  void Command(uint64_t id, JobEvent event) {
    m_cancel = false;
    if (event == JobEvent::Pause) m_queue.Pause(id);
    if (event == JobEvent::Resume) m_queue.Resume(id);
    if (event == JobEvent::Cancel) m_queue.Cancel(id);
    Publish();
    Pump();
  }

  void Remove(const std::string& key) {
    m_cancel = false;
    if (const QueuedJob* job = m_queue.JobFor(key)) m_queue.Cancel(job->id);
    std::string message;
    if (!m_store.RemoveLesson(key, &message)) Notice(message);
    Publish();
    Pump();
  }

  // Keeps the user's limit with the store. A job the old limit stopped
  // goes on by itself once the new one leaves it room to try.
  void SetStorageLimit(uint64_t bytes) {
    if (!m_usable) Open();
    std::string message;
    if (!m_usable) {
      message = m_storeError;
    } else if (m_store.SaveStorageLimit(bytes, &message)) {
      const uint64_t before = m_queue.StorageLimit();
      m_queue.SetStorageLimit(bytes);
      const bool raised = before != 0 && (bytes == 0 || bytes > before);
      for (const QueuedJob& job : std::vector<QueuedJob>(m_queue.Jobs())) {
        if (raised && job.state == JobState::Failed && job.message == kLimitMessage) {
          m_queue.Resume(job.id);
        }
      }
      message.clear();
      if (bytes != 0 && m_store.KeptBytes() > bytes) {
        message = "本机已保存的课程超过了新的上限：它们仍然保留，新的下载会停止。";
      }
    }
    if (!message.empty()) Notice(message);
    Publish();
    Pump();
  }

  void Verify(const std::string& key) {
    const KeptLesson* lesson = m_store.Manifest().Lesson(key);
    if (!lesson) return;
    const std::string title = lesson->title;
    const std::vector<std::string> damaged = m_store.Verify(key);
    if (damaged.empty()) {
      Notice("检查完毕：“" + title + "”的全部文件完好。");
    } else {
      std::string names;
      for (const std::string& path : damaged) names += "\n" + path;
      std::string message;
      if (m_queue.Repair(key, damaged, &message)) {
        Notice("检查发现“" + title + "”有 " + std::to_string(damaged.size()) + " 个文件已损坏，" +
               (m_offline ? "联网登录后会重新下载：" : "正在重新下载：") + names);
      } else {
        Notice(message);
      }
    }
    Publish();
    Pump();
  }

  std::atomic<bool> m_cancel{false};
  // The centre is going: whatever its thread is doing ends at once.
  std::atomic<bool> m_closing{false};

 private:
  // The lesson request's reply as playback reads it (FetchText's text,
  // under its cap and deadline); empty when it does not come whole.
  Text FetchPageList(const Text& url) {
    const HttpResult reply = FetchReply(url, &m_closing);
    return reply.Ok() ? BodyAsText(reply.body) : Text();
  }

  // Fetches one file, then lets the commands that came meanwhile in.
  // Learning offline, the queue waits for the next online sign-in.
  void Pump() {
    if (m_pumpQueued || !m_usable || m_offline) return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_pumpQueued = false;
          if (m_queue.RunNext(&m_cancel)) {
            NoticeFailures();
            Publish();
            Pump();
          }
        },
        Qt::QueuedConnection);
  }

  // A job that stopped on a fault is said once, whichever window is open:
  // a full disk must not go unnoticed.
  void NoticeFailures() {
    for (const QueuedJob& job : m_queue.Jobs()) {
      if (job.state != JobState::Failed) {
        m_told.erase(job.id);
      } else if (m_told.insert(job.id).second) {
        Notice("“" + job.title + "”没有保存完：" + job.message);
      }
    }
  }

  void Notice(const std::string& text) {
    QMetaObject::invokeMethod(
        m_center, [center = m_center, text] { emit center->notice(QString::fromStdString(text)); },
        Qt::QueuedConnection);
  }

  void Publish() {
    m_sincePublish.start();
    const double now = m_clock.nsecsElapsed() / 1e9;
    DownloadSnapshot snapshot;
    snapshot.storeError = m_storeError;
    snapshot.storageLimit = m_queue.StorageLimit();
    for (const QueuedJob& job : m_queue.Jobs()) {
      DownloadRow row;
      row.id = job.id;
      row.key = job.key;
      row.title = job.title;
      row.status = KeepStatusOf(m_store, m_queue, job.key);
      row.status.awaitsNetwork = m_offline && !row.status.stopped;
      row.jobState = job.state;
      row.message = job.message;
      row.held = m_queue.HeldBytes(job);
      row.size = m_queue.KnownBytes(job);
      auto& [when, bytes, speed] = m_rates[job.id];
      if (job.state == JobState::Running && now > when && row.held >= bytes && when > 0) {
        // Smoothed over the last few reports.
        speed = 0.6 * speed + 0.4 * ((row.held - bytes) / (now - when));
      } else if (job.state != JobState::Running) {
        speed = 0;
      }
      when = now;
      bytes = row.held;
      row.bytesPerSecond = speed;
      snapshot.rows.push_back(std::move(row));
    }
    for (const KeptLesson& lesson : m_store.Manifest().lessons) {
      if (m_queue.JobFor(lesson.key)) continue;
      DownloadRow row;
      row.key = lesson.key;
      row.title = lesson.title;
      row.status = KeepStatusOf(m_store, m_queue, lesson.key);
      for (const std::string& path : lesson.files) {
        if (const KeptFile* file = m_store.Manifest().File(path)) row.size += file->size;
      }
      row.held = row.size;
      snapshot.rows.push_back(std::move(row));
    }
    if (m_usable) {
      m_center->PublishKeptMovies(
          std::make_shared<const KeptMovies>(m_store.Folder(), m_store.Manifest()));
    }
    snapshot.keptBytes = m_store.KeptBytes();
    snapshot.freeBytes = m_store.FreeBytes();
    m_center->Publish(std::move(snapshot));
  }

  DownloadCenter* m_center;
  const bool m_offline;
  ContentStore m_store;
  DownloadQueue m_queue;
  bool m_usable = false;
  bool m_pumpQueued = false;
  std::string m_storeError;
  QElapsedTimer m_clock;
  QElapsedTimer m_sincePublish;
  struct Rate {
    double when = 0;
    uint64_t bytes = 0;
    double speed = 0;
  };
  std::map<uint64_t, Rate> m_rates;
  std::set<uint64_t> m_told;
};

// The kept movies as last published, shared with the fetching threads,
// which may outlive the centre.
struct DownloadCenter::KeptMoviesHolder {
  std::mutex mutex;
  std::shared_ptr<const KeptMovies> movies;
};

void DownloadCenter::PublishKeptMovies(std::shared_ptr<const KeptMovies> movies) {
  std::lock_guard lock(m_kept->mutex);
  m_kept->movies = std::move(movies);
}

DownloadCenter::DownloadCenter(std::string folder, StoreLimits limits, bool offline,
                               QObject* parent)
    : QObject(parent), m_thread(new QThread(this)), m_kept(std::make_shared<KeptMoviesHolder>()) {
  SetKeptMovieSource([kept = m_kept](const std::string& url) -> std::optional<std::string> {
    std::shared_ptr<const KeptMovies> movies;
    {
      std::lock_guard lock(kept->mutex);
      movies = kept->movies;
    }
    return movies ? movies->Read(url) : std::nullopt;
  });
  m_worker = new Worker(this, std::move(folder), limits, offline);
  m_worker->moveToThread(m_thread);
  connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
  m_thread->start();
  QMetaObject::invokeMethod(
      m_worker, [w = m_worker] { w->Start(); }, Qt::QueuedConnection);
}

DownloadCenter::~DownloadCenter() {
  SetKeptMovieSource({});
  m_worker->m_cancel = true;
  m_worker->m_closing = true;
  m_thread->quit();
  m_thread->wait();
}

void DownloadCenter::Publish(DownloadSnapshot snapshot) {
  {
    std::lock_guard lock(m_mutex);
    m_snapshot = std::move(snapshot);
  }
  QMetaObject::invokeMethod(
      this, [this] { emit changed(); }, Qt::QueuedConnection);
}

DownloadSnapshot DownloadCenter::Snapshot() const {
  std::lock_guard lock(m_mutex);
  return m_snapshot;
}

KeepStatus DownloadCenter::StatusOf(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  for (const DownloadRow& row : m_snapshot.rows) {
    if (row.key == key) return row.status;
  }
  return {};
}

void DownloadCenter::KeepLessons(Text baseAddress, std::vector<LessonAsked> lessons) {
  QMetaObject::invokeMethod(
      m_worker,
      [w = m_worker, base = std::move(baseAddress), lessons = std::move(lessons)] {
        w->KeepLessons(base, lessons);
      },
      Qt::QueuedConnection);
}

void DownloadCenter::Pause(uint64_t id) {
  // The running job's transfer ends at once; any other waits for its turn.
  for (const DownloadRow& row : Snapshot().rows) {
    if (row.id == id && row.jobState == JobState::Running) m_worker->m_cancel = true;
  }
  QMetaObject::invokeMethod(
      m_worker, [w = m_worker, id] { w->Command(id, JobEvent::Pause); }, Qt::QueuedConnection);
}

void DownloadCenter::Resume(uint64_t id) {
  QMetaObject::invokeMethod(
      m_worker, [w = m_worker, id] { w->Command(id, JobEvent::Resume); }, Qt::QueuedConnection);
}

void DownloadCenter::Cancel(uint64_t id) {
  for (const DownloadRow& row : Snapshot().rows) {
    if (row.id == id && row.jobState == JobState::Running) m_worker->m_cancel = true;
  }
  QMetaObject::invokeMethod(
      m_worker, [w = m_worker, id] { w->Command(id, JobEvent::Cancel); }, Qt::QueuedConnection);
}

void DownloadCenter::Remove(const std::string& key) {
  for (const DownloadRow& row : Snapshot().rows) {
    if (row.key == key && row.jobState == JobState::Running && row.id) m_worker->m_cancel = true;
  }
  QMetaObject::invokeMethod(
      m_worker, [w = m_worker, key] { w->Remove(key); }, Qt::QueuedConnection);
}

void DownloadCenter::SetStorageLimit(uint64_t bytes) {
  QMetaObject::invokeMethod(
      m_worker, [w = m_worker, bytes] { w->SetStorageLimit(bytes); }, Qt::QueuedConnection);
}

void DownloadCenter::Verify(const std::string& key) {
  QMetaObject::invokeMethod(
      m_worker, [w = m_worker, key] { w->Verify(key); }, Qt::QueuedConnection);
}

DownloadCenter* DownloadCenter::Shared() {
  static QPointer<DownloadCenter> shared;
  if (!shared) {
    shared = new DownloadCenter(LocalPath(Text("store")).str(), StoreLimits{}, SignedIn().offline,
                                QCoreApplication::instance());
  }
  return shared;
}

}  // namespace zorva
