#pragma once

#include <QString>

#include <optional>

class QJsonObject;

namespace zorva {

// One message from the player's page, checked. The page runs what a movie
// may have touched, so every message is read as input from outside: a
// known type, the fields that type has and no others, each of its kind
// and within its bounds.
struct PageMessage {
  enum class Type { Ready, Stored, Removed, Cleared, Shown, Report, Failed };
  Type type = Type::Ready;
  int movie = 0;
  int command = 0;
  int frame = 0;
  int total = 0;
  bool playing = false;
  QString key;    // Stored, Removed
  QString value;  // Stored
  QString why;    // Failed, cut to kLongestWhy
};

// Longest key of a saved item: Ruffle names an item after the movie's
// address and the shared object's name.
inline constexpr qsizetype kLongestItemKey = 4096;
inline constexpr qsizetype kLongestWhy = 500;

// The message, or nothing when it is not one the page sends.
std::optional<PageMessage> ReadPageMessage(const QJsonObject& message);

// How many messages the page may send: a burst of kBurst, then kPerSecond.
// Beyond that they are dropped, so a page gone wrong cannot keep the
// program busy.
class PageMessageBudget {
 public:
  static constexpr int kPerSecond = 1000;
  static constexpr int kBurst = 2000;

  // True when a message arriving at nowMs (a steady clock) may be handled.
  bool Take(qint64 nowMs);
  // Messages dropped since the last call.
  int TakeDropped();

 private:
  double m_tokens = kBurst;
  qint64 m_last = -1;
  int m_dropped = 0;
};

}  // namespace zorva
