/*
 * Downloads the job's chosen files one at a time into a folder per file under the staging folder's
 * "files/", then checks each against the job and moves it to "new/<n>". DownloadStaged drives the
 * loop. DownloadedFile finds the one file a transfer left, TransferFailure words a failed
 * transfer, and Stage checks size and SHA-256, sets the executable bits and moves the file. The
 * first failure, refusal or cancel returns at once, and earlier files stay staged only inside the
 * staging folder.
 */
#include "updater/job_download.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/sha256.h"
#include "net/transfer.h"
#include "updater/shown_text.h"
#include "updater/update_messages.h"
#include "workfolder/folder_handles.h"

namespace zorva {

namespace {

namespace fs = std::filesystem;

// The one regular file a download left under dir.
std::optional<fs::path> DownloadedFile(const fs::path& dir) {
  std::error_code ec;
  std::optional<fs::path> found;
  // Errors stop the loop through ec, and the check after the loop turns any of them into nothing.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // A symlink anywhere under dir gives nothing, so no link left by a download is followed or
    // staged.
    if (it->is_symlink(ec)) return {};
    if (it->is_regular_file(ec)) {
      // A second regular file also gives nothing: a download must leave exactly one.
      if (found) return {};
      found = it->path();
    }
  }
  if (ec) return {};
  return found;
}

void SetExecutable(const fs::path& path, bool executable, std::error_code& ec) {
  const fs::perms now = fs::status(path, ec).permissions();
  if (ec) return;
  fs::perms exec = fs::perms::none;
  // Execute is added only where read is allowed: 0640 becomes 0750. Clearing removes all three
  // execute bits whatever the read bits are.
  if ((now & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
  if ((now & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
  if ((now & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
  if (executable) {
    fs::permissions(path, exec, fs::perm_options::add, ec);
  } else {
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove, ec);
  }
}

// Why a download failed, in the user's words.
std::string TransferFailure(const JobFile& file, int result, const DownloadFailure& why) {
  std::string reason;
  // Only the first reason that applies is shown, and the bare result code is used only when
  // nothing more specific was recorded.
  if (why.longerThanAllowed) {
    reason = "它比更新任务写明的 " + std::to_string(file.size) + " 字节更长";
  } else if (why.httpStatus != 0) {
    reason = "服务器答复 HTTP " + std::to_string(why.httpStatus);
  } else if (!why.networkError.empty()) {
    reason = "网络错误：" + Shown(why.networkError);
  } else {
    reason = "错误代码 " + std::to_string(result);
  }
  return "下载 " + Shown(file.url.view()) + " 失败（" + reason +
         "），没有修改任何文件。请稍后再试。";
}

Text LastPart(const Text& path) {
  const size_t slash = path.view().rfind('/');
  return slash == std::string_view::npos ? path : path.Mid(static_cast<int>(slash) + 1);
}

// Checks the downloaded file got against the job's file and moves it to
// into; why not, when it is not the job's file or cannot be moved.
std::optional<UpdateResult> Stage(const JobFile& file, const fs::path& got, const fs::path& into) {
  const std::string shownLocal = Shown(file.local.view());
  std::error_code ec;
  const uintmax_t size = fs::file_size(got, ec);
  // When the size cannot be read, the message shows "?" for the received size.
  if (ec || size != file.size) {
    return Outcome(UpdateOutcome::Refused, "下载的文件 " + shownLocal + " 大小不符：更新任务写明 " +
                                               std::to_string(file.size) + " 字节，收到 " +
                                               (ec ? std::string("?") : std::to_string(size)) +
                                               " 字节。没有修改任何文件。");
  }
  const std::optional<std::string> hash = Sha256OfFile(got.string());
  // An unreadable file counts as a wrong hash, so it is a refusal, not a failure. The comparison
  // is exact, so the job's digest must be 64 lower-case hex digits.
  if (!hash || *hash != file.sha256) {
    return Outcome(UpdateOutcome::Refused,
                   "下载的文件 " + shownLocal + " 与更新任务的 SHA-256 不符。没有修改任何文件。");
  }
  // The mode is set before the move, so the file reaches new/ with its final permissions.
  SetExecutable(got, file.executable, ec);
  if (ec) {
    return Outcome(UpdateOutcome::Failed, "无法设置 " + shownLocal + " 的权限：" +
                                              Shown(ec.message()) + "。没有修改任何文件。");
  }
  fs::rename(got, into, ec);
  if (ec) {
    return Outcome(UpdateOutcome::Failed, "无法在临时文件夹中保存 " + shownLocal + "：" +
                                              Shown(ec.message()) + "。没有修改任何文件。");
  }
  return {};
}

}  // namespace

std::optional<UpdateResult> DownloadStaged(const UpdateJob& job, const std::vector<size_t>& which,
                                           const Text& base, Staging& staging, UpdaterView& view,
                                           const std::atomic<bool>& cancel) {
  // Downloads go through the staging folder's handle, so they land in it
  // whatever its path now leads to.
  const std::string stagingPath = FolderPath(staging.Dir());
  // Made owner-only. mkdirat fails when "new" already exists, so each staging folder is used by
  // one call.
  if (::mkdirat(staging.Dir(), "new", 0700) != 0) {
    return Outcome(UpdateOutcome::Failed, "无法在 " + staging.Name() + " 中创建文件夹。");
  }
  const size_t total = which.size();
  for (size_t n = 0; n < total; ++n) {
    const size_t i = which[n];
    const JobFile& file = job.files[i];
    view.ShowStep("正在下载 " + LastPart(file.local).str() + "（" + std::to_string(n + 1) + "/" +
                  std::to_string(total) + "）");
    // The number is the file's index in the job plus one, not its place in which. which = {4, 7}
    // downloads into files/5 and files/8 and stages new/5 and new/8.
    const fs::path into = fs::path(stagingPath) / "files" / std::to_string(i + 1);
    // A body longer than the job says is cut off at once: it could not be
    // the file, and a server must not fill the disk.
    DownloadFailure why;
    const int result = DownloadFile(base, file.url, Text(into.string()), view.Progress(),
                                    view.Status(), &cancel, std::max<uint64_t>(file.size, 1), &why);
    // Cancel is checked before the result, so a cancel during a transfer reports as cancelled
    // whatever the transfer returned.
    if (cancel.load()) return CancelledResult();
    const std::optional<fs::path> got =
        result == kDownloadFinished ? DownloadedFile(into) : std::nullopt;
    if (!got) return Outcome(UpdateOutcome::Failed, TransferFailure(file, result, why));
    const fs::path staged = fs::path(stagingPath) / "new" / std::to_string(i + 1);
    if (std::optional<UpdateResult> failure = Stage(file, *got, staged)) return failure;
  }
  return {};
}

std::optional<std::string> Sha256OfFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any program started while it is open.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Ok()) return {};
  return Sha256HexOfFd(fd.Get());
}

}  // namespace zorva
