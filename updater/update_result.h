#pragma once

#include <string>

#include "core/status_window.h"

namespace zorva {

// What the updater shows while it works: a window, or lines on a terminal.
// (The client's update check answers through a view of its own,
// UpdateView.)
class UpdaterView {
 public:
  virtual ~UpdaterView() = default;
  // What is happening now, one line (UTF-8): the file being fetched, the
  // wait for the client, putting files in place.
  virtual void ShowStep(const std::string& text) = 0;
  // The current file's download, driven as the transfer drives it
  // (optional).
  virtual ProgressBar* Progress() { return nullptr; }
  virtual StatusWindow* Status() { return nullptr; }
};

enum class UpdateOutcome {
  Applied,    // every file is in place (changed says how many had to be put there)
  Refused,    // the job or a file was not acceptable, or another update was
              // running; nothing was changed
  Failed,     // a download or putting the files in place failed; nothing was changed
  Cancelled,  // the user cancelled; nothing was changed
};

struct UpdateResult {
  UpdateOutcome outcome = UpdateOutcome::Failed;
  // For the user (UTF-8, whole sentences, with every value from the job, the
  // file system or the network escaped; see ShownMessage): why the job was
  // not applied, or, when it was, what now stands ("数字连连看 已安装，请再按
  // “播放”运行。", what a repair put back).
  std::string message;
  // Whether the job asks for the client to be started again, read from the
  // job even when it was refused or failed (from its unchecked text when it
  // is not a valid signed job); restartKnown is false when the job could
  // not be read at all (none there, another update running, too large).
  bool restart = false;
  bool restartKnown = false;
  int changed = 0;  // files put in place; 0 for a repair that found every file whole
};

// The program's version file, in the working directory and in a package.
inline constexpr char kProgramVersionFile[] = "zorva.xml";

// What the losing updater of two says.
inline constexpr char kAnotherUpdateRunning[] =
    "另一个更新正在进行：另一个 zupdate.exe 正在更新这个文件夹。";

}  // namespace zorva
