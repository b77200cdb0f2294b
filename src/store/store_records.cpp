/*
 * Writes and reads the store's manifest, download queue and storage limit as line records, each
 * text starting with its own header line. Writers join fields with AppendField. Readers go through
 * Lines, then SplitFields and DecodeField for each record, and reject the whole text on the first
 * line that does not parse or check out.
 */
#include "store/store_records.h"

#include <algorithm>
#include <charconv>

namespace zorva {

namespace {

constexpr std::string_view kManifestHeader = "zorva-store-manifest 1";
constexpr std::string_view kQueueHeader = "zorva-store-queue 1";
constexpr std::string_view kLimitHeader = "zorva-store-limit 1";

// Each field goes out as one space and then either "-" for empty, or its bytes, with anything
// outside printable ASCII, a space, "%" or a lone "-" written as "%" and two uppercase hex digits;
// "a b" becomes " a%20b".
void AppendField(std::string* out, std::string_view field) {
  static const char kHex[] = "0123456789ABCDEF";
  out->push_back(' ');
  if (field.empty()) {
    out->push_back('-');
    return;
  }
  for (unsigned char c : field) {
    if (c > 0x20 && c < 0x7F && c != '%' && !(c == '-' && field.size() == 1)) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
  }
}

// Only uppercase hex digits count, as the writer uses; "%2d" makes a field fail.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> DecodeField(std::string_view field) {
  if (field == "-") return std::string();
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out.push_back(field[i]);
      continue;
    }
    // A "%" needs two digits after it: "ab%4" fails here.
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = HexValue(field[i + 1]);
    const int low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// The decoded fields of one line; nothing when one does not decode.
std::optional<std::vector<std::string>> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t pos = 0;
  // The test is <= so the piece after a trailing space is still decoded; an empty piece (leading,
  // trailing or double space, or an empty line) fails at space == pos, because DecodeField turns
  // it into an empty string rather than nothing.
  while (pos <= line.size()) {
    size_t space = line.find(' ', pos);
    if (space == std::string_view::npos) space = line.size();
    auto field = DecodeField(line.substr(pos, space - pos));
    if (!field || space == pos) return std::nullopt;
    fields.push_back(std::move(*field));
    pos = space + 1;
  }
  return fields;
}

std::optional<uint64_t> Number(std::string_view text) {
  uint64_t value = 0;
  // At most 20 digits, and from_chars rejects a sign, overflow past uint64_t and trailing
  // characters, so "12x" and "" give nothing.
  if (text.empty() || text.size() > 20) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsSha256(std::string_view hex) {
  return hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Splits text into its lines; nothing when it does not start with header or
// its last line lacks its end.
std::optional<std::vector<std::string_view>> Lines(std::string_view text, std::string_view header) {
  // The text must end in a newline, so every find below meets one and end is never npos.
  if (text.size() > kStoreRecordLimit || text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // The line cap is twice the item cap, the header line included.
  if (lines.empty() || lines.front() != header || lines.size() > kStoreRecordItems * 2) {
    return std::nullopt;
  }
  lines.erase(lines.begin());
  return lines;
}

}  // namespace

bool IsStorePath(std::string_view path) {
  if (path.empty() || path.size() > 1024) return false;
  int levels = 0;
  size_t pos = 0;
  // As in SplitFields, <= yields a final empty name for a trailing slash, so "/a", "a/" and "a//b"
  // all fail.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view name = path.substr(pos, slash - pos);
    // The view is built with length 2 so the NUL is searched for too; a leading "." also excludes
    // "." and "..". "lesson/x/y" has three levels; a ninth name fails.
    if (name.empty() || name.front() == '.' ||
        name.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos || ++levels > 8) {
      return false;
    }
    pos = slash + 1;
  }
  return true;
}

// Linear search; the first match is returned, null when there is none.
const KeptFile* StoreManifest::File(std::string_view path) const {
  for (const KeptFile& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

const KeptLesson* StoreManifest::Lesson(std::string_view key) const {
  for (const KeptLesson& lesson : lessons) {
    if (lesson.key == key) return &lesson;
  }
  return nullptr;
}

// Replaces the first record with the same path or appends, so Keep never adds a duplicate.
void StoreManifest::Keep(KeptFile file) {
  for (KeptFile& kept : files) {
    if (kept.path == file.path) {
      kept = std::move(file);
      return;
    }
  }
  files.push_back(std::move(file));
}

void StoreManifest::Keep(KeptLesson lesson) {
  for (KeptLesson& kept : lessons) {
    if (kept.key == lesson.key) {
      kept = std::move(lesson);
      return;
    }
  }
  lessons.push_back(std::move(lesson));
}

void StoreManifest::ForgetFile(std::string_view path) {
  std::erase_if(files, [&](const KeptFile& file) { return file.path == path; });
}

void StoreManifest::ForgetLesson(std::string_view key) {
  std::erase_if(lessons, [&](const KeptLesson& lesson) { return lesson.key == key; });
}

std::string WriteManifest(const StoreManifest& manifest) {
  std::string out(kManifestHeader);
  out += '\n';
  for (const KeptFile& file : manifest.files) {
    // Six fields in the order ReadManifest expects: path, size, sha256, etag, lastModified, url.
    out += "file";
    for (const std::string& field : {file.path, std::to_string(file.size), file.sha256, file.etag,
                                     file.lastModified, file.url}) {
      AppendField(&out, field);
    }
    out += '\n';
  }
  for (const KeptLesson& lesson : manifest.lessons) {
    out += "lesson";
    AppendField(&out, lesson.key);
    AppendField(&out, lesson.title);
    // Lesson fields are key, title, then each path, the page list first.
    for (const std::string& path : lesson.files) AppendField(&out, path);
    out += '\n';
  }
  return out;
}

std::optional<StoreManifest> ReadManifest(std::string_view text) {
  auto lines = Lines(text, kManifestHeader);
  if (!lines) return std::nullopt;
  StoreManifest manifest;
  for (std::string_view line : *lines) {
    if (line.substr(0, 5) == "file ") {
      auto f = SplitFields(line.substr(5));
      if (!f || f->size() != 6) return std::nullopt;
      auto size = Number((*f)[1]);
      // A second file line with the same path fails the whole manifest, since File finds the first
      // one already pushed.
      if (!size || !IsStorePath((*f)[0]) || !IsSha256((*f)[2]) || manifest.File((*f)[0])) {
        return std::nullopt;
      }
      manifest.files.push_back(KeptFile{(*f)[0], *size, (*f)[2], (*f)[3], (*f)[4], (*f)[5]});
    } else if (line.substr(0, 7) == "lesson ") {
      auto f = SplitFields(line.substr(7));
      // A lesson needs a key, a title that may be empty and at least one path; a repeated key
      // fails.
      if (!f || f->size() < 3 || (*f)[0].empty() || manifest.Lesson((*f)[0])) return std::nullopt;
      // A lesson may name a file no longer recorded: one being repaired.
      KeptLesson lesson{(*f)[0], (*f)[1], {f->begin() + 2, f->end()}};
      for (const std::string& path : lesson.files) {
        if (!IsStorePath(path)) return std::nullopt;
      }
      manifest.lessons.push_back(std::move(lesson));
    } else {
      // Any other line, an empty one included, fails the whole manifest.
      return std::nullopt;
    }
  }
  return manifest;
}

std::string WriteQueue(const QueueRecord& queue) {
  std::string out(kQueueHeader);
  // The next line comes first, then each job line followed by its part lines.
  out += "\nnext";
  AppendField(&out, std::to_string(queue.nextId));
  out += '\n';
  for (const QueuedJob& job : queue.jobs) {
    out += "job";
    for (const std::string& field : {std::to_string(job.id), std::string(JobStateName(job.state)),
                                     job.key, job.title, job.message, job.pageList}) {
      AppendField(&out, field);
    }
    out += '\n';
    for (const QueuedFile& file : job.files) {
      out += "part";
      for (const std::string& field :
           {file.path, file.url, file.etag, file.lastModified, std::to_string(file.total),
            std::string(file.kept ? "kept" : "todo")}) {
        AppendField(&out, field);
      }
      out += '\n';
    }
  }
  return out;
}

std::optional<QueueRecord> ReadQueue(std::string_view text) {
  auto lines = Lines(text, kQueueHeader);
  // The first line after the header must be the next line.
  if (!lines || lines->empty() || lines->front().substr(0, 5) != "next ") return std::nullopt;
  QueueRecord queue;
  auto next = Number(lines->front().substr(5));
  if (!next) return std::nullopt;
  queue.nextId = *next;
  for (size_t i = 1; i < lines->size(); ++i) {
    std::string_view line = (*lines)[i];
    if (line.substr(0, 4) == "job ") {
      auto f = SplitFields(line.substr(4));
      if (!f || f->size() != 6) return std::nullopt;
      auto id = Number((*f)[0]);
      auto state = JobStateNamed((*f)[1]);
      // An id must be below nextId and unique, and the key non-empty; e.g. with next 5, a job 5
      // fails.
      if (!id || !state || (*f)[2].empty() || *id >= queue.nextId) return std::nullopt;
      for (const QueuedJob& job : queue.jobs) {
        if (job.id == *id) return std::nullopt;
      }
      queue.jobs.push_back(QueuedJob{*id, *state, (*f)[2], (*f)[3], (*f)[4], (*f)[5], {}});
    } else if (line.substr(0, 5) == "part ") {
      auto f = SplitFields(line.substr(5));
      // A part belongs to the latest job line, so one before any job fails.
      if (!f || f->size() != 6 || queue.jobs.empty()) return std::nullopt;
      auto total = Number((*f)[4]);
      const bool kept = (*f)[5] == "kept";
      if (!total || !IsStorePath((*f)[0]) || (!kept && (*f)[5] != "todo")) return std::nullopt;
      queue.jobs.back().files.push_back(
          QueuedFile{(*f)[0], (*f)[1], (*f)[2], (*f)[3], *total, kept});
    } else {
      return std::nullopt;
    }
  }
  return queue;
}

std::string WriteStorageLimit(uint64_t bytes) {
  return std::string(kLimitHeader) + "\nlimit " + std::to_string(bytes) + "\n";
}

std::optional<uint64_t> ReadStorageLimit(std::string_view text) {
  auto lines = Lines(text, kLimitHeader);
  // Exactly one line after the header: "limit " and a number.
  if (!lines || lines->size() != 1 || lines->front().substr(0, 6) != "limit ") return std::nullopt;
  return Number(lines->front().substr(6));
}

}  // namespace zorva
