#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>

namespace zorva {

// What the movies saved for themselves: the web player keeps a movie's
// local shared objects as text items of the page's local storage; this is
// that storage's copy on disk, in one file of the learner's own
// ({"items": {key: value, ...}, "zorva-movie-storage": 1}). Changes are
// collected and written whole, off the caller's thread, at most a second
// after they are made (a killed program loses at most that second), at once
// when asked (a page change) and before the storage ends. A damaged file is
// set aside (renamed <file>.damaged-<time>, with a log line; the oldest such
// copies go) and an empty storage begun.
class MovieStorage {
 public:
  // The most bytes the items take in the file, as they are written there
  // (keys and values JSON-escaped in UTF-8, with their quotes, colon and
  // comma); the reader holds a file to the same limit. Many times Flash's
  // own per-site limit, and the page refuses a save past it as Flash did.
  static constexpr qsizetype kLargest = 4 << 20;
  // The longest a change waits before it is written.
  static constexpr int kWriteAfterMs = 1000;

  MovieStorage();
  // Loads file; an empty name keeps everything in memory.
  explicit MovieStorage(QString file);
  // Writes what is pending and waits for it.
  ~MovieStorage();
  MovieStorage(MovieStorage&&) noexcept;
  MovieStorage& operator=(MovieStorage&&) noexcept;

  // The items as the page takes them.
  QJsonObject Items() const;
  qsizetype Count() const { return m_items.size(); }
  const QString& File() const { return m_file; }
  // The bytes the items take in the file, counted as kLargest counts them.
  qsizetype Size() const { return m_size; }
  // False, with a log line, when the item would take the storage past
  // kLargest: it is not kept, and what was there stays.
  bool Set(const QString& key, const QString& value);
  void Remove(const QString& key);
  void Clear();
  // Starts writing what changed now rather than a second later.
  void WriteSoon();
  // Writes what changed and waits until it is in the file.
  void Flush();

  // The bytes one item takes in the file.
  static qsizetype ItemBytes(const QString& key, const QString& value);

 private:
  class Writer;

  void Changed();

  QString m_file;
  // Held as shared strings, not as a JSON object: a copy for the writer
  // then costs the caller a few pointers, never the bytes of a large item.
  QMap<QString, QString> m_items;
  qsizetype m_size = 0;
  std::unique_ptr<Writer> m_writer;  // made at the first change
};

}  // namespace zorva
