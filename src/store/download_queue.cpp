/*
 * Runs the download queue that fills a ContentStore. Enqueue, Repair and Update build jobs that
 * AddJob saves to "queue.txt". Each RunNext call takes the first waiting or running job and
 * fetches its first file not yet kept: FetchFile picks an offset, Download streams into the
 * partial file, and BrokenOff decides why a transfer ended. KeepFile hashes the file, records it
 * and puts it in place, and FinishJob records the lesson once every file is kept. State changes go
 * through StepJob inside Apply. The manifest is saved before each rename and the queue after it,
 * so InPlaceAsRecorded can recognise a file that was renamed just before the process ended.
 */
#include "store/download_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include <cerrno>
#include <filesystem>
#include <set>

#include "core/pending_file.h"
#include "core/sha256.h"
#include "net/movie_fetch.h"
#include "net/ranged_fetch.h"

namespace zorva {

namespace {

namespace fs = std::filesystem;

// Lies in the store's own folder through PathOf, beside the lessons and the manifest.
constexpr char kQueueName[] = "queue.txt";

// A size the file at path has; nothing when it is no regular file.
std::optional<uint64_t> SizeOf(const std::string& path) {
  struct stat st {};
  // stat follows links; a missing path, a directory or any other non-regular file gives nothing,
  // so a comparison such as SizeOf(path) == size is then false.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::string NameOf(const std::string& storePath) {
  const size_t slash = storePath.rfind('/');
  // "lesson/a/b.mp4" gives "b.mp4"; a path without a slash is returned whole. Used only to name a
  // file in the user's messages.
  return slash == std::string::npos ? storePath : storePath.substr(slash + 1);
}

// Both a full disk and a used-up quota give kDiskFullMessage instead of the general
// unwritable-store message.
bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// The validators a file's bytes were fetched under are known: its bytes
// can be resumed, and a file in its place with its size is its own.
bool Begun(const QueuedFile& file) {
  // A file with total 0 and no validators has nothing to check held bytes against, so FetchFile
  // deletes any partial file found for it.
  return file.total > 0 || !file.etag.empty() || !file.lastModified.empty();
}

}  // namespace

DownloadQueue::DownloadQueue(ContentStore& store, StoreLimits limits)
    : m_store(store), m_limits(limits) {}

bool DownloadQueue::Load(std::string* message) {
  // Cleared first, so a missing or unreadable queue file leaves an empty queue rather than jobs
  // from an earlier Load.
  m_queue = {};
  const std::string path = m_store.PathOf(kQueueName);
  const WholeFile file = ReadFileWhole(path, kStoreRecordLimit);
  if (file.bytes) {
    if (auto queue = ReadQueue(*file.bytes)) {
      m_queue = std::move(*queue);
    } else {
      std::error_code ec;
      // Errors from the rename are ignored; the queue starts empty either way, and the save below
      // writes a new file.
      fs::rename(path, path + ".damaged", ec);
      qWarning("the saved download queue does not read; set aside as %s.damaged", path.c_str());
    }
  }
  for (QueuedJob& job : m_queue.jobs) {
    // Jobs for which StepJob has no Restart step keep their state.
    if (auto step = StepJob(job.state, JobEvent::Restart)) job.state = step->next;
  }
  // Saved even when nothing changed, so Load also reports a folder that cannot be written.
  return SaveQueue(message);
}

const QueuedJob* DownloadQueue::Job(uint64_t id) const {
  for (const QueuedJob& job : m_queue.jobs) {
    if (job.id == id) return &job;
  }
  return nullptr;
}

const QueuedJob* DownloadQueue::JobFor(std::string_view key) const {
  for (const QueuedJob& job : m_queue.jobs) {
    if (job.key == key) return &job;
  }
  return nullptr;
}

// The pointer is into m_queue.jobs and is invalidated when a job is erased or added, which is why
// RunNext looks the job up again by id after each call that can save or remove it.
QueuedJob* DownloadQueue::MutableJob(uint64_t id) { return const_cast<QueuedJob*>(Job(id)); }

bool DownloadQueue::SaveQueue(std::string* message) {
  const std::string target = m_store.PathOf(kQueueName);
  // errno is cleared so that a failure in PendingFile can be told from an older error; EIO stands
  // in when nothing set it.
  errno = 0;
  PendingFile pending(target, PendingFile::Mode::AsCreated());
  if (pending.IsOpen() && pending.Write(WriteQueue(m_queue))) {
    // Test point between the new text being written and its commit replacing the old queue file.
    Stage(QueueStage::QueuePending, 0);
    if (pending.Commit()) return true;
  }
  const int error = errno ? errno : EIO;
  pending.Discard();
  *message = IsDiskFull(error) ? std::string(kDiskFullMessage)
                               : UnwritableStoreMessage(m_store.Folder(), error);
  return false;
}

// A job for a lesson already kept (a repair or an update), unless another
// job holds that lesson.
std::optional<QueuedJob> DownloadQueue::JobForKeptLesson(std::string_view key,
                                                         std::string* message) {
  const KeptLesson* lesson = m_store.Manifest().Lesson(key);
  if (!lesson || JobFor(key)) {
    *message = "这一课不在本机，或已经在下载队列中。";
    return std::nullopt;
  }
  QueuedJob job;
  // The id is taken even if the job is later not added, so ids are not reused within a run.
  job.id = m_queue.nextId++;
  job.key = lesson->key;
  job.title = lesson->title;
  return job;
}

// The queue takes a job only once the job is on disk.
std::optional<uint64_t> DownloadQueue::AddJob(QueuedJob job, std::string* message) {
  // The job is pushed first because SaveQueue writes m_queue as a whole, and it is popped again
  // when the save fails.
  m_queue.jobs.push_back(std::move(job));
  if (!SaveQueue(message)) {
    m_queue.jobs.pop_back();
    return std::nullopt;
  }
  return m_queue.jobs.back().id;
}

std::optional<uint64_t> DownloadQueue::Enqueue(const LessonToKeep& lesson, std::string* message) {
  // A key with a slash would not be a single folder name; IsStorePath then checks the whole
  // page-list path the key would produce.
  if (lesson.key.find('/') != std::string::npos ||
      !IsStorePath("lesson/" + lesson.key + "/pages.xml")) {
    *message = "课程的名称无法用作文件夹名称。";
    return std::nullopt;
  }
  if (JobFor(lesson.key)) {
    *message = "这一课已经在下载队列中。";
    return std::nullopt;
  }
  QueuedJob job;
  job.id = m_queue.nextId++;
  job.key = lesson.key;
  job.title = lesson.title;
  job.pageList = lesson.pageList;
  std::set<std::string> seen;
  for (const LessonToKeep::Movie& movie : lesson.movies) {
    // No movie may take the page list's path, because FinishJob writes the page list there.
    if (!IsStorePath(movie.storePath) || movie.storePath == PagesPathOf(lesson.key)) {
      *message = "课程的页面文件名“" + movie.storePath + "”无法使用。";
      return std::nullopt;
    }
    // A page list may name one movie twice; it is fetched once.
    if (!seen.insert(movie.storePath).second) continue;
    QueuedFile file{.path = movie.storePath, .url = movie.url};
    const KeptFile* kept = m_store.Manifest().File(movie.storePath);
    // A file counts as kept without fetching only when its record has the same address and the
    // file on disk has the recorded size; it is not hashed here. When every file is kept this way,
    // RunNext goes straight to FinishJob.
    file.kept = kept && kept->url == movie.url && SizeOf(m_store.PathOf(kept->path)) == kept->size;
    // total is set so that HeldBytes and KnownBytes count the kept file's recorded size.
    if (file.kept) file.total = kept->size;
    job.files.push_back(std::move(file));
  }
  return AddJob(std::move(job), message);
}

std::optional<uint64_t> DownloadQueue::Repair(std::string_view key,
                                              const std::vector<std::string>& damaged,
                                              std::string* message) {
  std::optional<QueuedJob> job = JobForKeptLesson(key, message);
  if (!job) return std::nullopt;
  for (const std::string& path : damaged) {
    const KeptFile* kept = m_store.Manifest().File(path);
    // One path that cannot be fetched again refuses the whole repair before the manifest is
    // touched.
    if (!kept || kept->url.empty()) {
      // Only the page list has no address: it comes again with the lesson.
      *message = "文件“" + path + "”无法重新下载，请删除这一课后重新保存。";
      return std::nullopt;
    }
    job->files.push_back(QueuedFile{.path = path, .url = kept->url});
  }
  // The damaged files are no longer kept; their lesson waits for them.
  const StoreManifest before = m_store.Manifest();
  for (const std::string& path : damaged) m_store.EditManifest().ForgetFile(path);
  if (!m_store.SaveManifest(message)) {
    m_store.EditManifest() = before;
    return std::nullopt;
  }
  return AddJob(std::move(*job), message);
}

bool DownloadQueue::Revalidate(std::string_view key, std::vector<std::string>* changed,
                               const std::atomic<bool>* cancel) {
  const KeptLesson* lesson = m_store.Manifest().Lesson(key);
  if (!lesson) return false;
  for (const std::string& path : lesson->files) {
    const KeptFile* kept = m_store.Manifest().File(path);
    // The page list has no address of its own: it comes with the lesson
    // request, which playback sends anyway.
    if (!kept || kept->url.empty()) continue;
    RangedFetch fetch;
    fetch.url = kept->url;
    fetch.ifNoneMatch = kept->etag;
    fetch.ifModifiedSince = kept->lastModified;
    // Returning false from the head stops the transfer before any body is read; only the status is
    // needed.
    fetch.onHead = [](const RangedHead&) { return false; };
    fetch.cancel = cancel;
    const RangedResult result = PerformRangedFetch(fetch);
    // A cancel is checked after each file, and entries already added to changed are then left as
    // they are.
    if (cancel && cancel->load()) return false;
    if (result.head.status == 304) continue;
    if (result.head.status == 200) {
      changed->push_back(path);
      continue;
    }
    // Any other status, including 0 when no answer came, ends with false, as the header says.
    return false;
  }
  return true;
}

std::optional<uint64_t> DownloadQueue::Update(std::string_view key,
                                              const std::vector<std::string>& changed,
                                              std::string* message) {
  std::optional<QueuedJob> job = JobForKeptLesson(key, message);
  if (!job) return std::nullopt;
  for (const std::string& path : changed) {
    const KeptFile* kept = m_store.Manifest().File(path);
    // Unlike Repair, a path without a record or address is skipped without an error; the old
    // records stay until KeepFile replaces each one.
    if (!kept || kept->url.empty()) continue;
    job->files.push_back(QueuedFile{.path = path, .url = kept->url});
  }
  return AddJob(std::move(*job), message);
}

bool DownloadQueue::Apply(QueuedJob& job, JobEvent event, std::string* message) {
  const auto step = StepJob(job.state, event);
  if (!step) return false;
  // A step that keeps the job in the queue only changes its state; the old state comes back when
  // saving fails.
  if (!step->leaves) {
    const JobState before = job.state;
    job.state = step->next;
    if (SaveQueue(message)) return true;
    job.state = before;
    return false;
  }
  // A leaving step erases the job, so the job reference is not used afterwards; only the copy is.
  const QueuedJob gone = job;
  std::erase_if(m_queue.jobs, [&](const QueuedJob& j) { return j.id == gone.id; });
  if (!SaveQueue(message)) {
    // On a failed save the copy goes back into the list, at its end.
    m_queue.jobs.push_back(gone);
    return false;
  }
  if (step->dropPartials) {
    std::error_code ec;
    std::set<std::string> used;
    // A file that any kept lesson lists still counts as used, even if it belongs to this job too.
    for (const KeptLesson& lesson : m_store.Manifest().lessons) {
      used.insert(lesson.files.begin(), lesson.files.end());
    }
    bool forgot = false;
    for (const QueuedFile& file : gone.files) {
      fs::remove(m_store.PartialOf(file.path), ec);
      // A cancelled job's kept files that no kept lesson uses free their space.
      if (file.kept && !used.count(file.path)) {
        m_store.EditManifest().ForgetFile(file.path);
        fs::remove(m_store.PathOf(file.path), ec);
        forgot = true;
      }
    }
    // The manifest is saved only if a record was forgotten; its result does not change Apply's
    // return value.
    if (forgot) m_store.SaveManifest(message);
  }
  return true;
}

bool DownloadQueue::Pause(uint64_t id) {
  QueuedJob* job = MutableJob(id);
  std::string message;
  return job && Apply(*job, JobEvent::Pause, &message);
}

bool DownloadQueue::Resume(uint64_t id) {
  QueuedJob* job = MutableJob(id);
  // Checked before the message is cleared, so a command that does not apply leaves the job's old
  // failure message as it was.
  if (!job || !StepJob(job->state, JobEvent::Resume)) return false;
  const std::string before = job->message;
  // Cleared before Apply, so the saved queue no longer holds the old failure message.
  job->message.clear();
  std::string message;
  if (Apply(*job, JobEvent::Resume, &message)) return true;
  // On failure the saving error is shown if there is one; otherwise the previous message is
  // restored.
  job->message = message.empty() ? before : message;
  return false;
}

bool DownloadQueue::Cancel(uint64_t id) {
  QueuedJob* job = MutableJob(id);
  std::string message;
  return job && Apply(*job, JobEvent::Cancel, &message);
}

void DownloadQueue::Fail(QueuedJob& job, const std::string& message) {
  qWarning("download of %s stopped: %s", job.key.c_str(), message.c_str());
  job.message = message;
  std::string saveMessage;
  // A store that cannot be written fails the job all the same, for this run.
  if (!Apply(job, JobEvent::Fail, &saveMessage)) job.state = JobState::Failed;
}

uint64_t DownloadQueue::HeldBytes(const QueuedJob& job) const {
  uint64_t held = 0;
  for (const QueuedFile& file : job.files) {
    if (file.kept) {
      // Example: a kept 100-byte file plus a 30-byte partial file holds 130 bytes.
      held += file.total;
    } else if (auto size = SizeOf(m_store.PartialOf(file.path))) {
      held += *size;
    }
  }
  return held;
}

uint64_t DownloadQueue::KnownBytes(const QueuedJob& job) const {
  uint64_t known = 0;
  for (const QueuedFile& file : job.files) {
    if (file.total > 0) {
      // A file with known total counts in full: with total 500 and a 30-byte partial file, it adds
      // 500 here and 30 to HeldBytes.
      known += file.total;
    } else if (auto size = SizeOf(m_store.PartialOf(file.path))) {
      known += *size;
    }
  }
  return known;
}

std::string DownloadQueue::RoomMessage(uint64_t held, uint64_t incoming) const {
  // The limit counts the bytes of this file already held as well as those still to come. Example:
  // limit 1000, kept 800, held 50, incoming 200 gives 1050, which is over the limit.
  if (m_limits.storageLimit != 0 && m_store.KeptBytes() + held + incoming > m_limits.storageLimit) {
    return kLimitMessage;
  }
  const uint64_t free = m_store.FreeBytes();
  // The first test keeps the subtraction from wrapping. When FreeBytes cannot say and returns 0,
  // even an incoming 0 fails, because 0 is below the floor.
  if (free < incoming || free - incoming < m_limits.freeSpaceFloor) return kDiskFullMessage;
  return {};
}

bool DownloadQueue::RunNext(const std::atomic<bool>* cancel) {
  QueuedJob* job = nullptr;
  for (QueuedJob& candidate : m_queue.jobs) {
    // The first matching job in list order; jobs that are paused, failed or in any other state are
    // passed over.
    if (candidate.state == JobState::Waiting || candidate.state == JobState::Running) {
      job = &candidate;
      break;
    }
  }
  if (!job) return false;
  const uint64_t id = job->id;
  std::string message;
  if (job->state == JobState::Waiting && !Apply(*job, JobEvent::Start, &message)) {
    // The queue cannot even be saved: the job stops here with the reason.
    job->state = JobState::Running;
    Fail(*job, message);
    return true;
  }
  job = MutableJob(id);
  QueuedFile* next = nullptr;
  for (QueuedFile& file : job->files) {
    if (!file.kept) {
      next = &file;
      break;
    }
  }
  // When no file is left to fetch, as with a lesson whose files were all kept already, the job
  // goes straight to FinishJob.
  if (next) {
    const Outcome outcome = FetchFile(*job, *next, cancel, &message);
    job = MutableJob(id);
    if (!job) return true;
    if (outcome == Outcome::Failed) {
      Fail(*job, message);
      return true;
    }
    // Stopped and Retry leave the job running, so the next call continues it from its partial file
    // or from its first byte.
    if (outcome != Outcome::Kept) return true;
    for (const QueuedFile& file : job->files) {
      if (!file.kept) return true;
    }
  }
  if (!FinishJob(*job, &message)) Fail(*job, message);
  return true;
}

DownloadQueue::Outcome DownloadQueue::FetchFile(QueuedJob& job, QueuedFile& file,
                                                const std::atomic<bool>* cancel,
                                                std::string* message) {
  const std::string final = m_store.PathOf(file.path);
  const std::string partial = m_store.PartialOf(file.path);
  std::error_code ec;
  // The directory of the final path also holds the partial file, so creating it serves both files.
  fs::create_directories(fs::path(final).parent_path(), ec);
  if (ec) {
    *message = IsDiskFull(ec.value()) ? std::string(kDiskFullMessage)
                                      : UnwritableStoreMessage(m_store.Folder(), ec.value());
    return Outcome::Failed;
  }
  std::optional<uint64_t> partialSize = SizeOf(partial);
  // With no partial file, a file already in place under the job's own record means the process
  // ended after the rename but before the queue was saved.
  if (!partialSize && InPlaceAsRecorded(file)) {
    for (QueuedFile& queued : job.files) {
      // Every entry with this path is marked, because a Repair or Update list may name one path
      // twice.
      if (queued.path == file.path) queued.kept = true;
    }
    return SaveQueue(message) ? Outcome::Kept : Outcome::Failed;
  }
  uint64_t offset = 0;
  if (partialSize) {
    // Held bytes are dropped when nothing tells which version of the file they belong to, or when
    // there are more of them than the recorded total.
    if (!Begun(file) || (file.total > 0 && *partialSize > file.total)) {
      fs::remove(partial, ec);
    } else {
      offset = *partialSize;
    }
  }
  // The partial file already holds every byte, as when the process ended after the last write: it
  // is kept without a new request. If it cannot be opened, a download from that offset follows.
  if (offset > 0 && offset == file.total) {
    const int fd = ::open(partial.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) return KeepFile(job, file, fd, message) ? Outcome::Kept : Outcome::Failed;
  }
  if (file.total > 0) {
    *message = RoomMessage(offset, file.total - offset);
    if (!message->empty()) return Outcome::Failed;
  }
  return Download(job, file, offset, cancel, message);
}

// The file went into place under its new record and the process ended
// before the queue was saved: the bytes in place are the ones recorded.
// An older file there (one being repaired or updated) never matches the
// new record, which is written only with the new file's hash.
bool DownloadQueue::InPlaceAsRecorded(const QueuedFile& file) const {
  const KeptFile* record = m_store.Manifest().File(file.path);
  const std::string final = m_store.PathOf(file.path);
  if (!Begun(file) || !record || record->size != file.total || record->etag != file.etag ||
      record->url != file.url || SizeOf(final) != record->size) {
    return false;
  }
  const int fd = ::open(final.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened or read gives no hash, and that never equals the recorded one.
  const auto sha = fd >= 0 ? Sha256HexOfFd(fd) : std::nullopt;
  if (fd >= 0) ::close(fd);
  return sha == record->sha256;
}

DownloadQueue::Outcome DownloadQueue::Download(QueuedJob& job, QueuedFile& file, uint64_t offset,
                                               const std::atomic<bool>* cancel,
                                               std::string* message) {
  const std::string partial = m_store.PartialOf(file.path);
  int fd = -1;
  Trouble trouble;
  uint64_t held = offset;
  RangedFetch fetch;
  fetch.url = file.url;
  fetch.offset = offset;
  fetch.heldEtag = file.etag;
  fetch.heldLastModified = file.lastModified;
  fetch.cancel = cancel;
  fetch.onHead = [&](const RangedHead& head) {
    // A server that does not resume sends the file from its first byte, so the bytes held no
    // longer count.
    const uint64_t start = head.resumes ? offset : 0;
    if (head.total > kMovieFetchLimit) {
      trouble.tooLong = true;
      return false;
    }
    if (head.total > 0) {
      *message = RoomMessage(start, head.total - start);
      if (!message->empty()) return false;
    }
    if (!head.resumes || head.etag != file.etag || head.lastModified != file.lastModified ||
        head.total != file.total) {
      // The partial file takes bytes under these validators only once the
      // saved queue names them.
      file.etag = head.etag;
      file.lastModified = head.lastModified;
      file.total = head.total;
      if (!SaveQueue(message)) return false;
    }
    // O_APPEND adds to the held bytes when the server resumes; O_TRUNC starts the partial file
    // again otherwise.
    fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (head.resumes ? O_APPEND : O_TRUNC),
                0644);
    if (fd < 0) {
      trouble.writeError = errno;
      return false;
    }
    held = start;
    return true;
  };
  fetch.onBody = [&](std::string_view bytes) {
    // Checked before writing, so a partial file never holds more than the declared total or
    // kMovieFetchLimit.
    if ((file.total > 0 && held + bytes.size() > file.total) ||
        held + bytes.size() > kMovieFetchLimit) {
      trouble.tooLong = true;
      return false;
    }
    // With no declared length, room is checked for each piece as it arrives.
    if (file.total == 0) {
      *message = RoomMessage(held, bytes.size());
      if (!message->empty()) return false;
    }
    if (!WriteAllTo(fd, bytes)) {
      trouble.writeError = errno ? errno : EIO;
      return false;
    }
    held += bytes.size();
    Stage(QueueStage::BodyWritten, held);
    return true;
  };
  const RangedResult result = PerformRangedFetch(fetch);

  if (fd >= 0 && result.Complete() && (file.total == 0 || held == file.total)) {
    // A reply without a length takes the number of bytes received as the total that KeepFile
    // records.
    if (file.total == 0) file.total = held;
    return KeepFile(job, file, fd, message) ? Outcome::Kept : Outcome::Failed;
  }
  if (fd >= 0) ::close(fd);
  return BrokenOff(file, result, trouble, offset, cancel, message);
}

// Why a download ended before its file was whole, and whether to try again.
DownloadQueue::Outcome DownloadQueue::BrokenOff(QueuedFile& file, const RangedResult& result,
                                                const Trouble& trouble, uint64_t offset,
                                                const std::atomic<bool>* cancel,
                                                std::string* message) {
  const std::string name = NameOf(file.path);
  std::error_code ec;
  // The checks run in order: a local write error, then a message set during the transfer (room or
  // saving), then too many bytes, and only then a cancel or the server's answer.
  if (trouble.writeError != 0) {
    *message = IsDiskFull(trouble.writeError)
                   ? std::string(kDiskFullMessage)
                   : UnwritableStoreMessage(m_store.Folder(), trouble.writeError);
    return Outcome::Failed;
  }
  if (!message->empty()) return Outcome::Failed;
  if (trouble.tooLong) {
    fs::remove(m_store.PartialOf(file.path), ec);
    file.etag.clear();
    file.lastModified.clear();
    // Cleared in memory only; the save made by Fail's step writes the cleared fields, so the next
    // attempt starts from the first byte.
    file.total = 0;
    *message = "服务器发送的文件“" + name + "”比它声明的更长或超过了允许的大小。";
    return Outcome::Failed;
  }
  // Only after the local causes: a cancelled transfer keeps its partial file for Resume.
  if (cancel && cancel->load()) return Outcome::Stopped;
  if (result.notWeb) {
    *message = "文件“" + name + "”的地址无效。";
    return Outcome::Failed;
  }
  if (result.head.status == 416 || result.badRange) {
    // The bytes held do not fit the file the server has: start it again,
    // once; from its first byte the answer must be whole.
    fs::remove(m_store.PartialOf(file.path), ec);
    file.etag.clear();
    file.lastModified.clear();
    file.total = 0;
    // A request from offset 0 cannot be fixed by starting again, so it fails; otherwise the
    // cleared validators are saved before the Retry.
    if (offset == 0 || !SaveQueue(message)) {
      if (message->empty()) *message = "服务器无法提供文件“" + name + "”的内容。";
      return Outcome::Failed;
    }
    return Outcome::Retry;
  }
  if (result.head.status != 0 && result.head.status != 200 && result.head.status != 206) {
    *message =
        "服务器无法提供文件“" + name + "”（HTTP " + std::to_string(result.head.status) + "）。";
    return Outcome::Failed;
  }
  qWarning("download of %s broke off: %s", file.url.c_str(), result.error.c_str());
  *message = kNetworkMessage;
  return Outcome::Failed;
}

bool DownloadQueue::KeepFile(QueuedJob& job, const QueuedFile& file, int fd, std::string* message) {
  const std::string final = m_store.PathOf(file.path);
  const std::string partial = m_store.PartialOf(file.path);
  ::lseek(fd, 0, SEEK_SET);
  const auto sha = Sha256HexOfFd(fd);
  if (!sha) {
    ::close(fd);
    *message = UnwritableStoreMessage(m_store.Folder(), EIO);
    return false;
  }
  // The record goes first: a file in place is taken as the fetched one
  // only when its hash is the recorded one, so neither order of the two
  // can leave a file kept that is not whole.
  const std::optional<KeptFile> before = m_store.Manifest().File(file.path)
                                             ? std::optional(*m_store.Manifest().File(file.path))
                                             : std::nullopt;
  m_store.EditManifest().Keep(
      KeptFile{file.path, file.total, *sha, file.etag, file.lastModified, file.url});
  if (!m_store.SaveManifest(message)) {
    ::close(fd);
    RestoreRecord(file.path, before);
    return false;
  }
  Stage(QueueStage::FileRecorded, file.total);
  errno = 0;
  // If this fails, the old record comes back, so a file being repaired or updated keeps its
  // previous record.
  if (!CommitWrittenFile(fd, partial, final)) {
    const int error = errno ? errno : EIO;
    *message = IsDiskFull(error) ? std::string(kDiskFullMessage)
                                 : UnwritableStoreMessage(m_store.Folder(), error);
    RestoreRecord(file.path, before);
    std::string ignored;
    m_store.SaveManifest(&ignored);
    return false;
  }
  Stage(QueueStage::FileKept, file.total);
  for (QueuedFile& queued : job.files) {
    if (queued.path == file.path) queued.kept = true;
  }
  // If this save fails, the file is already in place and recorded, and after a restart
  // InPlaceAsRecorded finds it.
  if (!SaveQueue(message)) return false;
  Stage(QueueStage::BetweenFiles, file.total);
  return true;
}

void DownloadQueue::RestoreRecord(const std::string& path, const std::optional<KeptFile>& before) {
  // The old record is put back when one existed; a new file's record is simply removed.
  if (before) {
    m_store.EditManifest().Keep(*before);
  } else {
    m_store.EditManifest().ForgetFile(path);
  }
}

std::string DownloadQueue::PagesPathOf(std::string_view key) {
  return "lesson/" + std::string(key) + "/pages.xml";
}

bool DownloadQueue::FinishJob(QueuedJob& job, std::string* message) {
  KeptLesson lesson{job.key, job.title, {}};
  // Only a job carrying a page list, which Enqueue gives, writes the page list and the lesson's
  // record; Repair and Update jobs leave pageList empty.
  if (!job.pageList.empty()) {
    const std::string pages = PagesPathOf(job.key);
    errno = 0;
    if (!WriteFileWhole(m_store.PathOf(pages), job.pageList, PendingFile::Mode::AsCreated())) {
      const int error = errno ? errno : EIO;
      *message = IsDiskFull(error) ? std::string(kDiskFullMessage)
                                   : UnwritableStoreMessage(m_store.Folder(), error);
      return false;
    }
    m_store.EditManifest().Keep(
        KeptFile{pages, job.pageList.size(), Sha256Hex(job.pageList), {}, {}, {}});
    lesson.files.push_back(pages);
    for (const QueuedFile& file : job.files) lesson.files.push_back(file.path);
    m_store.EditManifest().Keep(std::move(lesson));
  }
  // A repair leaves the lesson's record as it is: its files are back.
  if (!m_store.SaveManifest(message)) return false;
  // The manifest is saved before the Finish step, so a job leaves the queue only after its
  // lesson's record is on disk.
  return Apply(job, JobEvent::Finish, message);
}

}  // namespace zorva
