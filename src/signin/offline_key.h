#pragma once

#include <string>
#include <string_view>

namespace zorva {

// The learner's offline key: what lets a learner who signed in here online
// before sign in again when no server answers. It is a salted, slow
// verifier of the password (PBKDF2 with HMAC-SHA-256, nettle's), never the
// password itself, written at each successful online sign-in into the
// learner's own folder as "offline.key", readable by its owner only.

inline constexpr char kOfflineKeyName[] = "offline.key";
inline constexpr unsigned kOfflineKeyIterations = 200000;

// Writes a new key for password (bytes as the sign-in sends them) into
// folder, whole, with mode 0600. False when it cannot be written (the
// online sign-in goes on all the same).
bool WriteOfflineKey(const std::string& folder, std::string_view password);

enum class OfflineKeyCheck {
  Match,     // the password is the one of the last online sign-in
  Mismatch,  // another password
  Missing,   // no key: this learner never signed in here online
  Damaged,   // a key that does not read (treated as missing by callers)
};

// Checks password against the key in folder, in time that does not depend
// on where the two differ.
OfflineKeyCheck CheckOfflineKey(const std::string& folder, std::string_view password);

}  // namespace zorva
