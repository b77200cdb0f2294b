#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lessons/lesson_keeping.h"
#include "store/download_queue.h"

class QThread;

namespace zorva {

class KeptMovies;

// One line of the download manager: a job of the queue, or a kept lesson
// (id 0, state Kept or Damaged).
struct DownloadRow {
  uint64_t id = 0;
  std::string key;
  std::string title;
  KeepStatus status;
  JobState jobState = JobState::Waiting;
  std::string message;
  uint64_t held = 0;
  uint64_t size = 0;  // known so far
  double bytesPerSecond = 0;
};

// A lesson to keep as the catalogue names it, with the lesson request
// whose reply is its page list.
struct LessonAsked {
  CatalogueEntry entry;
  Text pageListUrl;
};

// What the download manager and the tree show, as of one moment.
struct DownloadSnapshot {
  std::vector<DownloadRow> rows;
  uint64_t keptBytes = 0;
  uint64_t freeBytes = 0;
  // Why the store cannot be used at all; empty when it can.
  std::string storeError;
  // The user's storage limit in bytes (0: none).
  uint64_t storageLimit = 0;
};

// The content store and its download queue for the whole program: the
// queue runs on a thread of its own, the user's commands go to it in
// order, and what it holds comes back as snapshots with changed() on the
// thread that made the centre. Pausing the running job ends its transfer at
// once; its bytes stay for the resume. While it lives, the movies it keeps
// are what movie fetches get first (SetKeptMovieSource). Made offline (the
// learner signed in without a server), it asks no server anything: the
// queue waits and the kept lessons are not asked after.
class DownloadCenter : public QObject {
  Q_OBJECT

 public:
  DownloadCenter(std::string folder, StoreLimits limits, bool offline = false,
                 QObject* parent = nullptr);
  ~DownloadCenter() override;

  DownloadSnapshot Snapshot() const;
  KeepStatus StatusOf(const std::string& key) const;

  // Asks each lesson's page list with its lesson request, on the centre's
  // thread, and queues the lessons as their lists arrive; one notice names
  // the lessons whose list did not come. The window that asks stays free
  // however many lessons and however slow the line.
  void KeepLessons(Text baseAddress, std::vector<LessonAsked> lessons);
  void Pause(uint64_t id);
  void Resume(uint64_t id);
  void Cancel(uint64_t id);
  // Removes a kept lesson (and cancels its job, if any) and frees its space.
  void Remove(const std::string& key);
  // Sets the storage limit (bytes, 0 for none) and keeps it in the store;
  // a saved limit replaces the one the centre was made with.
  void SetStorageLimit(uint64_t bytes);
  // Verifies a kept lesson's files and fetches again the ones that differ;
  // notice() says what was found.
  void Verify(const std::string& key);

  // The centre of this program, its store "store" in the working directory.
  static DownloadCenter* Shared();

 signals:
  void changed();
  // A sentence for the user: a command's result or why it failed.
  void notice(const QString& text);

 private:
  class Worker;
  struct KeptMoviesHolder;
  void Publish(DownloadSnapshot snapshot);
  void PublishKeptMovies(std::shared_ptr<const KeptMovies> movies);

  QThread* m_thread = nullptr;
  Worker* m_worker = nullptr;
  mutable std::mutex m_mutex;
  DownloadSnapshot m_snapshot;
  std::shared_ptr<KeptMoviesHolder> m_kept;
};

}  // namespace zorva
