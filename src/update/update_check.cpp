#include "update/update_check.h"

#include <QtGlobal>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/cp936.h"
#include "core/file_name.h"
#include "core/pending_file.h"
#include "core/version_number.h"
#include "core/xml.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "platform/message_box.h"
#include "platform/program_values.h"
#include "platform/quit.h"
#include "platform/shell.h"
#include "workfolder/hand_off.h"

namespace zorva {

namespace {

namespace fs = std::filesystem;

fs::path FsPath(const Text& path) { return fs::path(path.str()); }

// Copies source over target through a file beside the target that is renamed
// over it, so a failed copy never leaves a broken target behind. With
// executable set, the owner may run the copy, which a file that arrived over
// HTTP never may on its own.
bool ReplaceFile(const Text& source, const Text& target, bool executable) {
  return CopyFileWhole(source.str(), target.str(), executable ? S_IXUSR | S_IRUSR : 0);
}

// How a job file's download ended.
enum class JobFetch {
  Stored,      // this download put it in place, whole
  NotArrived,  // no reply, another status, a broken transfer or an empty body
  TooLong,     // longer than kJobFileLimit
  NotStored,   // it arrived but could not be stored there
};

// The limit in the user's words: "4 MiB".
std::string LimitText() { return std::to_string(kJobFileLimit / (1024 * 1024)) + " MiB"; }

// Downloads remotePath into local (a path in the working directory that the
// remote path names) and says whether a whole job is there now; *size is
// its size as it arrived. A download counts as finished also when its file
// could not be created (the folder is not a folder, say), so only a file
// that this download put in place counts: a file that was there before is
// one the rename did not replace.
JobFetch FetchJob(const Text& remotePath, const Text& local, ProgressBar* progress,
                  StatusWindow* status, off_t* size) {
  struct stat before {};
  const bool had = ::lstat(local.c_str(), &before) == 0;
  DownloadFailure why;
  const int result = DownloadFile(ServerBaseAddress(), remotePath, WorkingDirectory(), progress,
                                  status, nullptr, kJobFileLimit, &why);
  if (why.longerThanAllowed) return JobFetch::TooLong;
  if (result == kDownloadOtherError) return JobFetch::NotStored;
  if (result != kDownloadFinished) return JobFetch::NotArrived;
  struct stat after {};
  if (::lstat(local.c_str(), &after) != 0 || !S_ISREG(after.st_mode) ||
      (had && before.st_dev == after.st_dev && before.st_ino == after.st_ino)) {
    return JobFetch::NotStored;
  }
  if (after.st_size == 0) return JobFetch::NotArrived;
  *size = after.st_size;
  return JobFetch::Stored;
}

// Whether path is a regular file of exactly size bytes.
bool IsFileOfSize(const Text& path, off_t size) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
}

}  // namespace

bool WindowUpdateView::AskYesNo(const Text& question) {
  return zorva::AskYesNo(question, FromUtf8("信息"), m_owner);
}

void WindowUpdateView::EndForUpdate(int code) { PostQuitMessage(code); }

void ReplaceUpdater() {
  const Text delivery = LocalPath("dl/zupdate.exe");
  std::error_code ec;
  if (!fs::is_regular_file(FsPath(delivery), ec)) return;
  // A delivery that could not be moved stays where it is, so the next
  // sign-in tries again instead of losing the newer updater.
  if (ReplaceFile(delivery, LocalPath("zupdate.exe"), /*executable=*/true)) {
    fs::remove(FsPath(delivery), ec);
  }
}

UpdateCheckResult CheckProgramUpdate(UpdateView& view, ProgressBar* progress,
                                     StatusWindow* status) {
  const Text base = ServerBaseAddress();
  const Text serverReply = FetchText(requests::ServerVersion(base));
  const Text serverVersion = GetXmlValue(serverReply, "zorva", "", "", "");
  const Text localVersion = ReadXmlValue(LocalPath("zorva.xml"), "zorva", "", "", "");
  // Equal versions are no reason to update.
  if (!IsNewerVersion(serverVersion, localVersion)) return UpdateCheckResult::GoOn;
  if (!view.AskYesNo(FromUtf8("发现新版本，是否下载？"))) {
    return UpdateCheckResult::GoOn;
  }
  qInfo("version %s offered (installed %s): handing over to the updater", serverVersion.c_str(),
        localVersion.c_str());
  // Only a job that arrived whole and is in place is handed over: an updater
  // started without one would find nothing (or an older job) to do, and the
  // client would end for nothing.
  const Text job = LocalPath(kJobFile);
  off_t size = 0;
  const JobFetch fetched = FetchJob(requests::kProgramJobPath, job, progress, status, &size);
  std::string failure;
  switch (fetched) {
    case JobFetch::Stored:
      if (!IsFileOfSize(job, size)) {
        failure = "对不起，新版本的更新任务无法保存，这次不更新。";
      } else if (!StartUpdater()) {
        failure = "对不起，无法启动更新程序 zupdate.exe，这次不更新。";
      }
      break;
    case JobFetch::NotArrived:
      failure = "对不起，无法下载新版本的更新任务，这次不更新。";
      break;
    case JobFetch::TooLong:
      failure = "对不起，新版本的更新任务超过 " + LimitText() + "，这次不更新。";
      break;
    case JobFetch::NotStored:
      failure = "对不起，新版本的更新任务无法保存，这次不更新。";
      break;
  }
  if (!failure.empty()) {
    failure += "请按“登录”继续使用当前版本。";
    // The status line has room for little more than this; the log says
    // where the job was to go.
    qWarning("program update not handed over (%s): %s", job.c_str(), failure.c_str());
    if (progress) progress->Show(false);
    if (status) status->SetText(FromUtf8(failure));
    return UpdateCheckResult::Failed;
  }
  view.EndForUpdate(1);
  return UpdateCheckResult::HandedOver;
}

bool HandOffItem(const Text& jobName, Text* failure) {
  auto fail = [&](const std::string& why) {
    const std::string text = "无法获取这个项目：" + why;
    qWarning("the job %s is not handed over: %s", jobName.c_str(), text.c_str());
    if (failure) *failure = FromUtf8(text);
    return false;
  };
  // The job name becomes part of a local path.
  if (!IsPlainFileName(jobName.view())) return fail("它的更新任务的文件名无效。");
  const Text job = LocalPath("dl/" + jobName);
  const Text handed = LocalPath(kJobFile);
  std::error_code ec;
  // A copy left by an earlier hand-off must not pass for this one's.
  fs::remove(FsPath(job), ec);
  off_t size = 0;
  const JobFetch fetched = FetchJob(requests::JobPath(jobName), job, nullptr, nullptr, &size);
  // The item's own copy never stays: it is moved into place below or goes now.
  if (fetched != JobFetch::Stored) fs::remove(FsPath(job), ec);
  switch (fetched) {
    case JobFetch::Stored:
      break;
    case JobFetch::NotArrived:
      return fail("更新任务没有下载成功。请稍后再试。");
    case JobFetch::TooLong:
      return fail("更新任务超过了 " + LimitText() + " 的上限，没有交给更新程序。");
    case JobFetch::NotStored:
      return fail(
          "更新任务无法保存到 dl 文件夹。请检查程序文件夹中的 dl 是否是一个可以写入的文件夹。");
  }
  fs::rename(FsPath(job), FsPath(handed), ec);
  if (ec || !IsFileOfSize(handed, size)) {
    // Not the job as it arrived: neither copy is handed over.
    if (!ec) fs::remove(FsPath(handed), ec);
    fs::remove(FsPath(job), ec);
    return fail(
        "更新任务无法保存为 dl/download.xml。请检查程序文件夹中的 dl 是否是一个可以写入的文件夹。");
  }
  qInfo("handing %s over to the updater", jobName.c_str());
  if (!StartUpdater()) return fail("更新程序 zupdate.exe 无法启动。请稍后再试。");
  return true;
}

bool StartUpdater() {
  if (StartProgram(LocalPath("zupdate.exe"))) return true;
  qWarning("the updater zupdate.exe could not be started");
  return false;
}

}  // namespace zorva
