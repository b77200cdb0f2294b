/*
 * Turns a catalogue lesson and its page-list reply into the movies the store should fetch, reads a
 * kept lesson's page list back from the store folder, and works out how a lesson stands on this
 * computer, with a tool tip for it. KeptPageList only reads: first the manifest, then the lesson's
 * first recorded file, which must match its recorded size and SHA-256. KeepStatusOf asks the
 * download queue before the manifest, so a queued job decides the state even for a lesson that is
 * already kept.
 */
#include "lessons/lesson_keeping.h"

#include "core/cp936.h"
#include "core/pending_file.h"
#include "core/sha256.h"
#include "lessons/page_table.h"
#include "net/service_requests.h"

namespace zorva {

std::optional<LessonToKeep> LessonToKeepFrom(const Text& baseAddress, const CatalogueEntry& entry,
                                             const Text& pageListReply, std::string* message) {
  // A reply that parses to no pages yields nothing, with a message naming the lesson; message is
  // written through, so it must not be null.
  const PageTable pages = ReadPageList(pageListReply);
  if (pages.IsEmpty()) {
    *message = "课程“" + ToUtf8(entry.title) + "”没有页面，无法保存。";
    return std::nullopt;
  }
  LessonToKeep lesson;
  lesson.key = ToUtf8(entry.dir);
  lesson.title = ToUtf8(entry.title);
  lesson.pageList = pageListReply.str();
  // Each page becomes one movie, stored at lesson/<folder>/<page name> and fetched from the same
  // address playback requests: folder a with page b is stored as lesson/a/b.
  for (int row = 0; row < pages.Count(); ++row) {
    const Text& name = pages.Row(row).name;
    lesson.movies.push_back({"lesson/" + lesson.key + "/" + ToUtf8(name),
                             requests::LessonPage(baseAddress, entry.dir, name).str()});
  }
  return lesson;
}

Text KeptPageList(const std::string& storeFolder, const Text& dir) {
  const WholeFile record = ReadFileWhole(storeFolder + "/manifest.txt", kStoreRecordLimit);
  if (!record.bytes) return Text();
  const std::optional<StoreManifest> manifest = ReadManifest(*record.bytes);
  const KeptLesson* lesson = manifest ? manifest->Lesson(ToUtf8(dir)) : nullptr;
  if (!lesson || lesson->files.empty()) return Text();
  // The lesson's first recorded file is taken to be its page list.
  const KeptFile* kept = manifest->File(lesson->files.front());
  if (!kept) return Text();
  const WholeFile file = ReadFileWhole(storeFolder + "/" + kept->path, kept->size);
  // A size or digest mismatch gives empty, the same as a lesson that was never kept, so a cut or
  // altered page list is not returned.
  if (!file.bytes || file.bytes->size() != kept->size || Sha256Hex(*file.bytes) != kept->sha256)
    return Text();
  return Text(*file.bytes);
}

KeepStatus KeepStatusOf(const ContentStore& store, const DownloadQueue& queue,
                        const std::string& key) {
  KeepStatus status;
  if (const QueuedJob* job = queue.JobFor(key)) {
    // A kept lesson with a job is being updated: it plays as it is meanwhile.
    status.state = store.Manifest().Lesson(key) && store.LooksWhole(key)
                       ? KeepState::UpdateAvailable
                       : KeepState::Downloading;
    const uint64_t known = queue.KnownBytes(*job);
    size_t unknown = 0;
    // Counts files that have no size yet and are not already kept; a kept file counts as sized
    // even when its total is 0.
    for (const QueuedFile& file : job->files) unknown += file.total == 0 && !file.kept;
    // Files whose size is not known yet count as the average of the others.
    const uint64_t held = queue.HeldBytes(*job);
    const size_t sized = job->files.size() - unknown;
    // Integer arithmetic: with 600 known bytes over 2 sized files and 1 unsized, the estimate is
    // 600 + 300 * 1 = 900, and 450 held gives 50 percent. With no sized file the estimate is 0 and
    // the percent stays 0.
    const uint64_t estimate = sized == 0 ? 0 : known + known / sized * unknown;
    status.percent = estimate == 0 ? 0 : static_cast<int>(held * 100 / estimate);
    status.stopped = job->state == JobState::Paused || job->state == JobState::Failed;
    return status;
  }
  // With no job and no manifest entry the lesson stays OnlineOnly at 0 percent.
  if (!store.Manifest().Lesson(key)) return status;
  status.state = store.LooksWhole(key) ? KeepState::Kept : KeepState::Damaged;
  return status;
}

std::string KeepStatusTip(const KeepStatus& status) {
  switch (status.state) {
    case KeepState::OnlineOnly:
      return "只在网上：播放时从服务器读取。可以“保存到本机”。";
    case KeepState::Downloading:
      // KeepStatusOf never sets awaitsNetwork; the caller marks it when learning offline.
      if (status.awaitsNetwork) {
        return "已完成 " + std::to_string(status.percent) + "%，联网登录后继续保存到本机。";
      }
      return (status.stopped ? "下载已停止，已完成 " : "正在保存到本机，已完成 ") +
             std::to_string(status.percent) + "%。";
    case KeepState::Kept:
      return "已保存到本机：没有网络也能学习。";
    case KeepState::UpdateAvailable:
      if (status.awaitsNetwork) return "已保存到本机，服务器上有新的版本：联网登录后下载。";
      return "已保存到本机，服务器上有新的版本：正在下载，已完成 " +
             std::to_string(status.percent) + "%。";
    case KeepState::Damaged:
      return "保存在本机的文件已损坏：请在“下载管理”中检查并修复。";
  }
  // Reached only for a value outside the enumerators, and gives an empty tip.
  return {};
}

}  // namespace zorva
