#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_records.h"

namespace zorva {

// The lessons kept on this computer: one folder in the client's working
// directory, shared by every learner of this copy. Each kept file lies at
// its store path ("lesson/DIR/NAME") inside the folder and was put there
// whole (written beside, flushed, renamed); "manifest.txt" records each
// kept file's size, SHA-256 and validators and each kept lesson's files,
// and is itself written whole after every change. A file on disk that the
// manifest does not name is not kept, whatever it holds. "limit.txt" holds
// the storage limit the user set.
class ContentStore {
 public:
  explicit ContentStore(std::string folder);

  // Creates the folder when missing, removes the pending files a process
  // that ended while writing left behind, and reads the manifest (a missing
  // one is an empty store; one that does not read is set aside as
  // "manifest.txt.damaged" and the store starts empty). False, with a
  // message for the user, when the folder cannot be made or written.
  bool Open(std::string* message);

  const std::string& Folder() const { return m_folder; }
  const StoreManifest& Manifest() const { return m_manifest; }
  StoreManifest& EditManifest() { return m_manifest; }
  // Writes the manifest whole; false with a message when it cannot.
  bool SaveManifest(std::string* message);

  // The storage limit the user set ("limit.txt", bytes, 0 for none), as
  // Open read it; nothing when none was ever set or the file does not read.
  std::optional<uint64_t> SavedStorageLimit() const { return m_savedLimit; }
  // Writes the limit whole; false with a message when it cannot.
  bool SaveStorageLimit(uint64_t bytes, std::string* message);

  // The place of a store path on disk, and of its partial file beside it
  // (".NAME.partial").
  std::string PathOf(std::string_view storePath) const;
  std::string PartialOf(std::string_view storePath) const;

  // The store paths of a kept lesson's files that are missing or whose
  // size or SHA-256 is not the one recorded (all of the lesson's files are
  // read). Empty when the lesson is whole or not kept.
  std::vector<std::string> Verify(std::string_view key) const;
  // Whether a kept lesson's files are all there with their recorded sizes
  // (no hashing: cheap enough for showing a tree).
  bool LooksWhole(std::string_view key) const;

  // Forgets a kept lesson and deletes its files that no other kept lesson
  // uses; false with a message when the manifest cannot be written (the
  // files then stay).
  bool RemoveLesson(std::string_view key, std::string* message);

  // The bytes of every kept file, as recorded.
  uint64_t KeptBytes() const;
  // The bytes the folder's file system still has for this user; 0 when it
  // cannot say.
  uint64_t FreeBytes() const;

 private:
  std::string m_folder;
  StoreManifest m_manifest;
  std::optional<uint64_t> m_savedLimit;
};

// "无法写入保存课程的文件夹“FOLDER”：WHY。下载已停止。": the message for a
// store that cannot be written, with the reason in words a user reads.
std::string UnwritableStoreMessage(const std::string& folder, int error);

}  // namespace zorva
