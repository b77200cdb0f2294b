#pragma once

#include <optional>
#include <string>

#include "core/text.h"
#include "lessons/entry_table.h"
#include "store/content_store.h"
#include "store/download_queue.h"

namespace zorva {

// A lesson as the store keeps it: key and store paths are the lesson's
// folder and page names in UTF-8, the page list is the lesson request's
// reply as it came, and each movie's address is the one playback requests.
// Nothing, with a message, for a page list without pages or a name the
// store cannot hold.
std::optional<LessonToKeep> LessonToKeepFrom(const Text& baseAddress, const CatalogueEntry& entry,
                                             const Text& pageListReply, std::string* message);

// The page list a lesson was kept with, from the store in storeFolder, read
// without changing the store; empty when the lesson is not kept or its
// page list is not whole (size and SHA-256 the recorded ones).
Text KeptPageList(const std::string& storeFolder, const Text& dir);

// How a catalogue lesson stands on this computer, as the tree shows it.
enum class KeepState {
  OnlineOnly,       // not kept
  Downloading,      // queued or arriving
  Kept,             // kept whole
  UpdateAvailable,  // kept, and a newer version from the server is arriving
  Damaged,          // kept, but a file is missing, cut, or failed verification
};

struct KeepStatus {
  KeepState state = KeepState::OnlineOnly;
  int percent = 0;       // for Downloading
  bool stopped = false;  // Downloading, but paused or failed
  // Downloading or UpdateAvailable, but learning offline: nothing arrives
  // before the next online sign-in.
  bool awaitsNetwork = false;
};

// The status of the lesson keyed key (its folder name in UTF-8) from the
// store and the queue.
KeepStatus KeepStatusOf(const ContentStore& store, const DownloadQueue& queue,
                        const std::string& key);

// Whether a lesson in this status plays with no server: kept, whole as far
// as sizes tell (an update arriving meanwhile changes nothing).
inline bool CanPlayOffline(const KeepStatus& status) {
  return status.state == KeepState::Kept || status.state == KeepState::UpdateAvailable;
}
inline constexpr char kNotKeptOfflineText[] = "未保存到本机，需要联网才能学习。";

// The tool tip that says the status in words.
std::string KeepStatusTip(const KeepStatus& status);

}  // namespace zorva
