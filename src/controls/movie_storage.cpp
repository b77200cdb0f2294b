/*
 * Keeps the movies' saved items in a JSON object loaded once from the file and rewritten whole by
 * Save after each change. m_size tracks the total length of keys and values so that Set can refuse
 * an item before the limit is passed.
 */
#include "controls/movie_storage.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QtDebug>

#include <cstdio>

#include "core/pending_file.h"

namespace zorva {

namespace {

constexpr char kFormat[] = "zorva-movie-storage";

// UTF-16 units of each key plus its value: key "ab" with value "xyz" counts 5.
qsizetype SizeOf(const QJsonObject& items) {
  qsizetype size = 0;
  for (auto it = items.begin(); it != items.end(); ++it) {
    size += it.key().size() + it.value().toString().size();
  }
  return size;
}

}  // namespace

MovieStorage::MovieStorage(QString file) : m_file(std::move(file)) {
  if (m_file.isEmpty()) return;
  QFile in(m_file);
  if (!in.exists()) return;
  bool whole = false;
  // A file too large, or one that cannot be opened, is handled as damaged.
  if (in.open(QIODevice::ReadOnly) && in.size() <= 2 * kLargest + 4096) {
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    const QJsonObject top = document.object();
    whole = document.isObject() && top.value(kFormat).toInt() == 1 && top.value("items").isObject();
    if (whole) {
      m_items = top.value("items").toObject();
      // A single value that is not a string makes the whole file damaged.
      for (auto it = m_items.begin(); it != m_items.end(); ++it) whole = whole && it->isString();
      m_size = SizeOf(m_items);
      whole = whole && m_size <= kLargest;
    }
  }
  if (whole) return;
  m_items = {};
  m_size = 0;
  in.close();
  // The damaged file keeps its contents under a UTC time down to milliseconds; if the rename
  // fails, the next Save overwrites the file.
  const QString aside =
      m_file + ".damaged-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
  const bool moved = std::rename(QFile::encodeName(m_file), QFile::encodeName(aside)) == 0;
  qWarning().noquote() << "what the movies saved," << m_file
                       << "is damaged:" << (moved ? "set aside as " + aside : "left in place")
                       << "; the movies start afresh";
}

void MovieStorage::Set(const QString& key, const QString& value) {
  const qsizetype before =
      m_items.contains(key) ? key.size() + m_items.value(key).toString().size() : 0;
  // With m_size 100 and key "k" going from "ab" to "abcd": before is 3, after is 100 - 3 + 1 + 4 =
  // 102.
  const qsizetype after = m_size - before + key.size() + value.size();
  if (after > kLargest) {
    qWarning().noquote() << "a movie saved more than the player keeps; kept for this run only:"
                         << key;
    return;
  }
  if (m_items.value(key) == value) return;
  m_items.insert(key, value);
  m_size = after;
  Save();
}

void MovieStorage::Remove(const QString& key) {
  if (!m_items.contains(key)) return;
  m_size -= key.size() + m_items.value(key).toString().size();
  m_items.remove(key);
  Save();
}

void MovieStorage::Clear() {
  if (m_items.isEmpty()) return;
  m_items = {};
  m_size = 0;
  Save();
}

void MovieStorage::Save() {
  // Without a file name, every change stays in memory.
  if (m_file.isEmpty()) return;
  const QByteArray bytes =
      QJsonDocument(QJsonObject{{kFormat, 1}, {"items", m_items}}).toJson(QJsonDocument::Compact);
  // Rewritten whole at each change, readable by the owner only.
  if (!WriteFileWhole(QFile::encodeName(m_file).toStdString(),
                      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                      PendingFile::Mode::Exactly(0600))) {
    qWarning().noquote() << "what the movies saved could not be written to" << m_file;
  }
}

}  // namespace zorva
