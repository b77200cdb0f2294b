#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/queue_model.h"

namespace zorva {

// The two files that describe the content store, as text: one record a
// line, fields apart by one space, each field percent-encoded where it holds
// a byte outside printable ASCII, a space or "%" ("-" stands for an empty
// field). Readers are strict and bounded: a file they refuse counts as
// holding nothing, and whatever they accept writes back the same.

// A file kept in the store: its path inside the store ("lesson/DIR/NAME"),
// the size and SHA-256 measured when it was stored, and the validators and
// address it came with.
struct KeptFile {
  std::string path;
  uint64_t size = 0;
  std::string sha256;
  std::string etag;
  std::string lastModified;
  std::string url;
};

// A lesson kept whole: its key (the lesson's folder name), its title, and
// the store paths of its page list and of each page's movie.
struct KeptLesson {
  std::string key;
  std::string title;
  std::vector<std::string> files;  // the page list first
};

struct StoreManifest {
  std::vector<KeptFile> files;
  std::vector<KeptLesson> lessons;

  const KeptFile* File(std::string_view path) const;
  const KeptLesson* Lesson(std::string_view key) const;
  // Puts the record in place of one with the same path or key, or adds it.
  void Keep(KeptFile file);
  void Keep(KeptLesson lesson);
  void ForgetFile(std::string_view path);
  void ForgetLesson(std::string_view key);
};

// A file still to fetch for a job, with what the bytes held of it (the
// partial file beside its place) were fetched as: their entity tag and date,
// and the whole file's size; all empty until its first reply arrived.
struct QueuedFile {
  std::string path;
  std::string url;
  std::string etag{};
  std::string lastModified{};
  uint64_t total = 0;
  // In the store and in the manifest; the job keeps it listed so that the
  // lesson it finishes names all its files.
  bool kept = false;
};

// One job: the lesson it keeps, its state and the message of its last fault,
// the page list to keep with it (empty for a repair, which keeps the one in
// the store), and its files in order.
struct QueuedJob {
  uint64_t id = 0;
  JobState state = JobState::Waiting;
  std::string key;
  std::string title;
  std::string message;
  std::string pageList;
  std::vector<QueuedFile> files;
};

struct QueueRecord {
  uint64_t nextId = 1;
  std::vector<QueuedJob> jobs;
};

// The most a record file may hold; the most lessons, files and jobs.
inline constexpr uint64_t kStoreRecordLimit = 32u << 20;
inline constexpr size_t kStoreRecordItems = 100000;

std::string WriteManifest(const StoreManifest& manifest);
std::optional<StoreManifest> ReadManifest(std::string_view text);

std::string WriteQueue(const QueueRecord& queue);
std::optional<QueueRecord> ReadQueue(std::string_view text);

// The storage limit the user set for the store, in bytes (0: none).
std::string WriteStorageLimit(uint64_t bytes);
std::optional<uint64_t> ReadStorageLimit(std::string_view text);

// A path inside the store as the records hold it: "/"-separated plain
// names (not empty, no NUL or backslash, not starting with "."), at most
// 8 levels and 1024 bytes.
bool IsStorePath(std::string_view path);

}  // namespace zorva
