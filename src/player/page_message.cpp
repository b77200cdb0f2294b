/*
 * Turns a JSON object from the player's page into a checked PageMessage, and limits how often such
 * messages may be handled. ReadPageMessage goes by the "type" field. Each type demands its own
 * fields and no others, each of the right JSON kind and within bounds; anything else gives
 * nothing. PageMessageBudget is a token bucket: Take refills with elapsed time and spends one
 * token a message, and TakeDropped hands back and resets the count of refused ones.
 */
#include "player/page_message.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "player/movie_storage.h"

namespace zorva {

namespace {

// Frames, movies and commands are counts the program made or a movie's
// header holds (at most 65535 frames); anything larger is not a report.
constexpr int kLargestCount = 1 << 30;

// True when every field besides "type" is among fields; it does not check that those fields are
// present, which the readers below do.
bool HasOnly(const QJsonObject& message, std::initializer_list<const char*> fields) {
  for (auto it = message.begin(); it != message.end(); ++it) {
    if (it.key() == QLatin1String("type")) continue;
    if (std::none_of(fields.begin(), fields.end(),
                     [&](const char* field) { return it.key() == QLatin1String(field); })) {
      return false;
    }
  }
  return true;
}

std::optional<int> Count(const QJsonObject& message, const char* field) {
  const QJsonValue value = message.value(QLatin1String(field));
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // The negated range test also refuses NaN, and the comparison with the int cast refuses
  // fractions: 3.0 gives 3, while 3.5, -1 and 2^30+1 fail.
  if (!(number >= 0 && number <= kLargestCount) || number != static_cast<int>(number)) {
    return std::nullopt;
  }
  return static_cast<int>(number);
}

std::optional<QString> String(const QJsonObject& message, const char* field, qsizetype longest) {
  const QJsonValue value = message.value(QLatin1String(field));
  if (!value.isString()) return std::nullopt;
  QString text = value.toString();
  // The length is counted in UTF-16 code units, as QString::size counts them.
  if (text.size() > longest) return std::nullopt;
  return text;
}

}  // namespace

std::optional<PageMessage> ReadPageMessage(const QJsonObject& message) {
  const QString type = message.value(QLatin1String("type")).toString();
  PageMessage read;
  if (type == QLatin1String("ready") || type == QLatin1String("cleared")) {
    if (!HasOnly(message, {})) return std::nullopt;
    read.type =
        type == QLatin1String("ready") ? PageMessage::Type::Ready : PageMessage::Type::Cleared;
    return read;
  }
  if (type == QLatin1String("stored") || type == QLatin1String("removed")) {
    const bool stored = type == QLatin1String("stored");
    if (!HasOnly(message, {"key", "value"})) return std::nullopt;
    auto key = String(message, "key", kLongestItemKey);
    // An empty key is refused, as are a missing, non-string or overlong one.
    if (!key || key->isEmpty()) return std::nullopt;
    read.key = std::move(*key);
    if (stored) {
      // A value may be as long as the storage's whole limit; whether it fits beside the other
      // items is left to MovieStorage::Set.
      auto value = String(message, "value", MovieStorage::kLargest);
      if (!value) return std::nullopt;
      read.value = std::move(*value);
    } else if (message.contains(QLatin1String("value"))) {
      return std::nullopt;
    }
    read.type = stored ? PageMessage::Type::Stored : PageMessage::Type::Removed;
    return read;
  }
  // Every remaining type names a movie, so it is read once here; an unknown type without a valid
  // movie also ends here.
  const auto movie = Count(message, "movie");
  if (!movie) return std::nullopt;
  read.movie = *movie;
  if (type == QLatin1String("failed")) {
    if (!HasOnly(message, {"movie", "why"})) return std::nullopt;
    read.type = PageMessage::Type::Failed;
    // A missing or non-string why becomes empty, and a long one is cut to kLongestWhy rather than
    // refused.
    read.why = message.value(QLatin1String("why")).toString().left(kLongestWhy);
    return read;
  }
  const auto command = Count(message, "command");
  if (!command) return std::nullopt;
  read.command = *command;
  if (type == QLatin1String("shown")) {
    if (!HasOnly(message, {"movie", "command"})) return std::nullopt;
    read.type = PageMessage::Type::Shown;
    return read;
  }
  if (type == QLatin1String("report")) {
    if (!HasOnly(message, {"movie", "command", "frame", "total", "playing"})) return std::nullopt;
    const auto frame = Count(message, "frame");
    const auto total = Count(message, "total");
    const QJsonValue playing = message.value(QLatin1String("playing"));
    if (!frame || !total || !playing.isBool()) return std::nullopt;
    read.type = PageMessage::Type::Report;
    read.frame = *frame;
    read.total = *total;
    read.playing = playing.toBool();
    return read;
  }
  return std::nullopt;
}

bool PageMessageBudget::Take(qint64 nowMs) {
  // Refills only when time moved forward. Example: 500 tokens and 300 ms later gain 300 at
  // kPerSecond 1000, capped at kBurst 2000.
  if (m_last >= 0 && nowMs > m_last) {
    m_tokens = std::min<double>(kBurst, m_tokens + (nowMs - m_last) * kPerSecond / 1000.0);
  }
  // m_last never moves backwards, so a clock that steps back adds nothing until it passes the
  // latest time seen.
  if (m_last < 0 || nowMs > m_last) m_last = nowMs;
  if (m_tokens >= 1) {
    m_tokens -= 1;
    return true;
  }
  ++m_dropped;
  return false;
}

int PageMessageBudget::TakeDropped() { return std::exchange(m_dropped, 0); }

}  // namespace zorva
