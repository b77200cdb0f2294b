#pragma once

#include <QJsonObject>
#include <QString>

namespace zorva {

// What the movies saved for themselves: the web player keeps a movie's
// local shared objects as text items of the page's local storage; this is
// that storage's copy on disk, in one file of the learner's own
// ({"zorva-movie-storage": 1, "items": {key: value, ...}}), written whole
// at every change. A damaged file is set aside (renamed
// <file>.damaged-<time>, with a log line) and an empty storage begun.
class MovieStorage {
 public:
  // More than Flash's own per-site limit many times over: an item that
  // would take the storage past it is kept for this run only.
  static constexpr qsizetype kLargest = 4 << 20;

  MovieStorage() = default;
  // Loads file; an empty name keeps everything in memory.
  explicit MovieStorage(QString file);

  const QJsonObject& Items() const { return m_items; }
  const QString& File() const { return m_file; }
  void Set(const QString& key, const QString& value);
  void Remove(const QString& key);
  void Clear();

 private:
  void Save();

  QString m_file;
  QJsonObject m_items;
  qsizetype m_size = 0;  // bytes of the keys and values, as UTF-16 units
};

}  // namespace zorva
