/*
 * Keeps the string items movies save in memory and in a JSON file, tracking how many bytes the
 * file's items take so that no change can push them past kLargest. The constructor loads the file,
 * setting aside one that is damaged or too large. Each change hands a copy of all items to a
 * Writer thread, which writes the latest copy after a short wait. WriteSoon shortens that wait and
 * Flush blocks until everything handed over is on disk.
 */
#include "player/movie_storage.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QtDebug>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/damaged_file.h"
#include "core/pending_file.h"

namespace zorva {

namespace {

// The top-level key whose value 1 marks a file of this format, checked on load.
constexpr char kFormat[] = "zorva-movie-storage";
// The file around its items: {"items":{},"zorva-movie-storage":1}.
constexpr qsizetype kEnvelope = 64;

// The bytes a string takes in the file, as Qt's JSON writer writes it:
// UTF-8, with quotes and backslashes escaped by a backslash, the control
// characters as \b \f \n \r \t or \u00XX, and a surrogate without its
// partner as \uXXXX.
qsizetype WrittenBytes(const QString& text) {
  qsizetype bytes = 0;
  const qsizetype length = text.size();
  for (qsizetype i = 0; i < length; ++i) {
    const char16_t unit = text.at(i).unicode();
    if (unit < 0x20) {
      const bool shortEscape =
          unit == '\b' || unit == '\f' || unit == '\n' || unit == '\r' || unit == '\t';
      bytes += shortEscape ? 2 : 6;
    } else if (unit == '"' || unit == '\\') {
      bytes += 2;
    } else if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(unit) && i + 1 < length &&
               QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      // A surrogate pair is one code point above U+FFFF and takes four UTF-8 bytes.
      bytes += 4;
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      bytes += 6;
    } else {
      // Every other unit below U+10000 takes three UTF-8 bytes, e.g. most Chinese characters.
      bytes += 3;
    }
  }
  return bytes;
}

using ItemMap = QMap<QString, QString>;

QJsonObject ToJson(const ItemMap& items) {
  QJsonObject json;
  for (auto it = items.begin(); it != items.end(); ++it) json.insert(it.key(), it.value());
  return json;
}

void WriteItems(const QString& file, const ItemMap& items) {
  const QByteArray bytes = QJsonDocument(QJsonObject{{kFormat, 1}, {"items", ToJson(items)}})
                               .toJson(QJsonDocument::Compact);
  if (!WriteFileWhole(QFile::encodeName(file).toStdString(),
                      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                      PendingFile::Mode::Exactly(0600))) {
    // The failed items are not put back, so they reach the disk only with the next change.
    qWarning().noquote() << "what the movies saved could not be written to" << file;
  }
}

}  // namespace

// Writes the newest items handed to it on a thread of its own, so that the
// caller never waits for the disk: a change waits up to kWriteAfterMs for
// others to go with it, and the items written are always the latest.
class MovieStorage::Writer {
 public:
  using Clock = std::chrono::steady_clock;

  // The thread runs Run from here until the destructor stops it.
  explicit Writer(QString file) : m_file(std::move(file)), m_thread([this] { Run(); }) {}

  ~Writer() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  void Put(ItemMap items, bool now) {
    {
      std::lock_guard lock(m_mutex);
      m_pending = std::move(items);
      const Clock::time_point due =
          now ? Clock::now() : Clock::now() + std::chrono::milliseconds(kWriteAfterMs);
      // Only the earliest due time is kept: with changes at 0 ms and 100 ms, the write still falls
      // kWriteAfterMs after the first, so a steady stream of changes cannot put it off for ever.
      if (!m_due || due < *m_due) m_due = due;
    }
    m_wake.notify_all();
  }

  void WriteSoon() {
    {
      std::lock_guard lock(m_mutex);
      // With nothing pending there is nothing to hurry.
      if (m_pending) m_due = Clock::now();
    }
    m_wake.notify_all();
  }

  void Wait() {
    std::unique_lock lock(m_mutex);
    if (m_pending) m_due = Clock::now();
    m_wake.notify_all();
    // Returns once nothing is pending and no write is under way, so items handed over before the
    // call are written.
    m_written.wait(lock, [this] { return !m_pending && !m_writing; });
  }

 private:
  void Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      // On stop, pending items are written at once before the thread returns.
      if (m_pending && (m_stopping || Clock::now() >= *m_due)) {
        const ItemMap items = std::move(*m_pending);
        m_pending.reset();
        m_due.reset();
        m_writing = true;
        // The disk is written without the lock, so Put and WriteSoon never wait for it.
        lock.unlock();
        WriteItems(m_file, items);
        lock.lock();
        m_writing = false;
        m_written.notify_all();
        // The state is checked again, since new items may have come during the write.
        continue;
      }
      if (m_stopping) return;
      if (m_due) {
        // Wakes at the due time, or earlier when Put, WriteSoon, Wait or the destructor notifies.
        m_wake.wait_until(lock, *m_due);
      } else {
        m_wake.wait(lock);
      }
    }
  }

  const QString m_file;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_written;
  std::optional<ItemMap> m_pending;
  std::optional<Clock::time_point> m_due;
  bool m_writing = false;
  bool m_stopping = false;
  std::thread m_thread;  // last: it starts with everything above in place
};

MovieStorage::MovieStorage() = default;
MovieStorage::MovieStorage(MovieStorage&&) noexcept = default;

MovieStorage& MovieStorage::operator=(MovieStorage&& other) noexcept {
  if (this == &other) return *this;
  m_writer.reset();  // this storage's last changes reach its own file first
  m_file = std::move(other.m_file);
  m_items = std::move(other.m_items);
  m_size = other.m_size;
  m_writer = std::move(other.m_writer);
  return *this;
}

MovieStorage::~MovieStorage() = default;

qsizetype MovieStorage::ItemBytes(const QString& key, const QString& value) {
  // Two quotes each, the colon, and the comma before the next item.
  return WrittenBytes(key) + WrittenBytes(value) + 6;
}

MovieStorage::MovieStorage(QString file) : m_file(std::move(file)) {
  if (m_file.isEmpty()) return;
  if (!QFile::exists(m_file)) return;
  const std::string path = QFile::encodeName(m_file).toStdString();
  // The limit is the largest file the envelope and items within kLargest can make.
  const WholeFile saved = ReadFileWhole(path, kLargest + kEnvelope);
  bool whole = false;
  if (saved.bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*saved.bytes));
    const QJsonObject top = document.object();
    // The file must be an object with the format key at 1 and an object of items.
    whole = document.isObject() && top.value(kFormat).toInt() == 1 && top.value("items").isObject();
    if (whole) {
      const QJsonObject items = top.value("items").toObject();
      for (auto it = items.begin(); whole && it != items.end(); ++it) {
        // The loop ends at the first item that is not a string, which makes the whole file
        // damaged.
        whole = it->isString();
        m_items.insert(it.key(), it->toString());
        m_size += ItemBytes(it.key(), it->toString());
      }
      // A file whose items exceed kLargest is treated as damaged too.
      whole = whole && m_size <= kLargest;
    }
  }
  if (whole) return;
  // A damaged file leaves the storage empty; the next change writes a new file.
  m_items = {};
  m_size = 0;
  const std::string aside = SetAsideDamagedFile(path);
  qWarning().noquote() << "what the movies saved," << m_file << "is damaged:"
                       << (aside.empty() ? QString("left in place")
                                         : "set aside as " + QFile::decodeName(aside.c_str()))
                       << "; the movies start afresh";
}

QJsonObject MovieStorage::Items() const { return ToJson(m_items); }

bool MovieStorage::Set(const QString& key, const QString& value) {
  const auto old = m_items.constFind(key);
  // An unchanged value is accepted without a write.
  if (old != m_items.constEnd() && *old == value) return true;
  const qsizetype before = old != m_items.constEnd() ? ItemBytes(key, *old) : 0;
  // The old item's bytes are replaced by the new one's, e.g. size 100 with old item 20 and new
  // item 30 gives 110.
  const qsizetype after = m_size - before + ItemBytes(key, value);
  // Over the limit the item stays as it was and false tells the caller it was not kept.
  if (after > kLargest) {
    qWarning().noquote() << "a movie saved more than the player keeps (" << after
                         << "bytes); not kept:" << key.left(200);
    return false;
  }
  m_items.insert(key, value);
  m_size = after;
  Changed();
  return true;
}

void MovieStorage::Remove(const QString& key) {
  const auto old = m_items.constFind(key);
  if (old == m_items.constEnd()) return;
  m_size -= ItemBytes(key, *old);
  m_items.remove(key);
  Changed();
}

void MovieStorage::Clear() {
  if (m_items.isEmpty()) return;
  m_items = {};
  m_size = 0;
  Changed();
}

void MovieStorage::Changed() {
  // Without a file, items last for this run only.
  if (m_file.isEmpty()) return;
  // The writer thread is started with the first change, not at construction.
  if (!m_writer) m_writer = std::make_unique<Writer>(m_file);
  m_writer->Put(m_items, false);
}

void MovieStorage::WriteSoon() {
  if (m_writer) m_writer->WriteSoon();
}

void MovieStorage::Flush() {
  // Blocks the caller until the writer thread has written every change handed to it.
  if (m_writer) m_writer->Wait();
}

}  // namespace zorva
