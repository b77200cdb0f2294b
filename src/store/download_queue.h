#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/content_store.h"
#include "store/store_records.h"

namespace zorva {

struct RangedResult;

// What the store may use of the disk: a limit on the bytes kept, which the
// user sets (0: none), and the free space a download always leaves.
struct StoreLimits {
  uint64_t storageLimit = 0;
  uint64_t freeSpaceFloor = 256ull << 20;
};

// A lesson to keep: its key (folder name) and title, its page list as the
// lesson request answered it, and for each page its movie's store path and
// address.
struct LessonToKeep {
  std::string key;
  std::string title;
  std::string pageList;
  struct Movie {
    std::string storePath;
    std::string url;
  };
  std::vector<Movie> movies;
};

// Points inside the queue's work where a test may end the process, to show
// that nothing is lost whatever the moment.
enum class QueueStage {
  BodyWritten,   // a piece of a file's body is in its partial file (bytes: held so far)
  QueuePending,  // the saved queue's new text is written, not yet in place
  FileRecorded,  // a file's new record is saved, the file not yet in place
  FileKept,      // a file is recorded and in place, the queue not yet saved
  BetweenFiles,  // a file is kept and the queue saved
};

// The download queue over a content store. Jobs run one file at a time,
// in order; each file is fetched into its partial file, resumed from the
// bytes held with Range and If-Range on the next run (a 200 in answer
// starts the file again from its first byte), then measured (size against
// the reply's, SHA-256), put in place and recorded. The queue is saved
// whole ("queue.txt") at every change of state, before a partial file
// receives bytes under new validators, and after every kept file, so a
// process ended at any moment loses at most the bytes not yet written.
// Not thread-safe: one thread runs it, another may only set the cancel flag
// given to RunNext.
class DownloadQueue {
 public:
  DownloadQueue(ContentStore& store, StoreLimits limits);

  // Reads the saved queue (a job that ran when the program ended waits
  // again). False, with a message, when the store cannot be written; a
  // saved queue that does not read is set aside and the queue starts empty.
  bool Load(std::string* message);

  // The user's storage limit from now on (0: none); the store keeps what
  // it holds even when that passes a lower limit.
  void SetStorageLimit(uint64_t bytes) { m_limits.storageLimit = bytes; }
  uint64_t StorageLimit() const { return m_limits.storageLimit; }

  const std::vector<QueuedJob>& Jobs() const { return m_queue.jobs; }
  const QueuedJob* Job(uint64_t id) const;
  const QueuedJob* JobFor(std::string_view key) const;

  // Queues a lesson's movies and its page list. Files the store already
  // keeps from the same address are not fetched again. Nothing, with a
  // message, for a store path that is not a plain path, for a lesson
  // already queued, or when the queue cannot be saved. A lesson with
  // nothing left to fetch is kept at once (its id is still given).
  std::optional<uint64_t> Enqueue(const LessonToKeep& lesson, std::string* message);

  // Fetches again the kept files of a lesson that Verify names, and only
  // them; the lesson stays recorded, without those files, until they are
  // back.
  std::optional<uint64_t> Repair(std::string_view key, const std::vector<std::string>& damaged,
                                 std::string* message);

  // Asks the server whether each kept file of a lesson is still current,
  // with its entity tag (If-None-Match) or else its date
  // (If-Modified-Since): a 304 costs no body, and a file that changed is
  // not read beyond its head. The store paths of the changed files go to
  // changed; false when the server could not tell for every file (no
  // network): nothing is concluded then.
  // A set cancel flag ends it at once, concluding nothing.
  bool Revalidate(std::string_view key, std::vector<std::string>* changed,
                  const std::atomic<bool>* cancel = nullptr);

  // Fetches again the changed files of a kept lesson, which stays kept and
  // playable with its old files until each new one is in place.
  std::optional<uint64_t> Update(std::string_view key, const std::vector<std::string>& changed,
                                 std::string* message);

  // The user's commands (queue_model.h says which apply where); false when
  // the job is unknown, the command does not apply, or the queue cannot be
  // saved. Cancel removes the job's partial files.
  bool Pause(uint64_t id);
  bool Resume(uint64_t id);
  bool Cancel(uint64_t id);

  // Works on the first waiting or running job: fetches its next file.
  // False when no job is waiting. A set cancel flag ends the current
  // transfer with its partial file kept (Pause was the caller's command).
  bool RunNext(const std::atomic<bool>* cancel = nullptr);

  // The bytes held of a job: kept files and partial files; and the total
  // known so far (files whose size is not yet known count with what they
  // hold).
  uint64_t HeldBytes(const QueuedJob& job) const;
  uint64_t KnownBytes(const QueuedJob& job) const;

  // The store path of a lesson's page list.
  static std::string PagesPathOf(std::string_view key);

  // Called at each stage (tests end the process there).
  void SetStageHook(std::function<void(QueueStage, uint64_t)> hook) { m_hook = std::move(hook); }

 private:
  enum class Outcome { Kept, Stopped, Failed, Retry };
  QueuedJob* MutableJob(uint64_t id);
  // The event's step, saved; false (the job as it was, message saying why
  // when the queue could not be saved) when it does not apply or the saving
  // failed.
  bool Apply(QueuedJob& job, JobEvent event, std::string* message);
  bool SaveQueue(std::string* message);
  std::optional<QueuedJob> JobForKeptLesson(std::string_view key, std::string* message);
  std::optional<uint64_t> AddJob(QueuedJob job, std::string* message);
  Outcome FetchFile(QueuedJob& job, QueuedFile& file, const std::atomic<bool>* cancel,
                    std::string* message);
  // Measures the partial file fd reads, records it and puts it in place;
  // fd is closed.
  bool KeepFile(QueuedJob& job, const QueuedFile& file, int fd, std::string* message);
  // What broke a download on this side: the disk, or more bytes than the
  // file may have.
  struct Trouble {
    int writeError = 0;
    bool tooLong = false;
  };
  bool InPlaceAsRecorded(const QueuedFile& file) const;
  Outcome Download(QueuedJob& job, QueuedFile& file, uint64_t offset,
                   const std::atomic<bool>* cancel, std::string* message);
  Outcome BrokenOff(QueuedFile& file, const RangedResult& result, const Trouble& trouble,
                    uint64_t offset, const std::atomic<bool>* cancel, std::string* message);
  void RestoreRecord(const std::string& path, const std::optional<KeptFile>& before);
  bool FinishJob(QueuedJob& job, std::string* message);
  void Fail(QueuedJob& job, const std::string& message);
  // The message that stops a file of which held bytes are on disk and
  // incoming more are to come; empty when there is room.
  std::string RoomMessage(uint64_t held, uint64_t incoming) const;
  void Stage(QueueStage stage, uint64_t bytes) {
    if (m_hook) m_hook(stage, bytes);
  }

  ContentStore& m_store;
  StoreLimits m_limits;
  QueueRecord m_queue;
  std::function<void(QueueStage, uint64_t)> m_hook;
};

// The messages a download ends with.
inline constexpr char kDiskFullMessage[] =
    "磁盘空间不足，下载已停止。请腾出磁盘空间后继续下载，已下载完整的课程仍保留在本机。";
inline constexpr char kLimitMessage[] =
    "保存的课程已达到设定的空间上限，下载已停止。请删除一些课程或调高上限后继续下载。";
inline constexpr char kNetworkMessage[] = "网络连接中断，下载已停止，可以稍后继续下载。";

}  // namespace zorva
