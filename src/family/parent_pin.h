#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorva {

// The parent PIN guards the limits. It is kept only as a salted, slow hash
// (PBKDF2 with HMAC-SHA-256) in a file the program's user alone may read;
// the PIN itself is written nowhere. A parent who forgot it removes the
// file and sets a new one on the next use.

// A PIN is 4 to 12 digits.
bool IsWellFormedPin(std::string_view pin);

// The PIN file: one line "zorva-pin 1 pbkdf2-sha256 <iterations> <salt>
// <hash>", salt (16 bytes) and hash (32 bytes) in lower-case hexadecimal.
std::string ComposePinFile(std::string_view pin, std::string_view salt, int iterations);
// Whether pin is the one the file was made from; false for a file not as
// ComposePinFile writes it. The comparison takes the same time wherever
// the hashes differ.
bool PinFileMatches(std::string_view file, std::string_view pin);

// The PIN file at path: whether one is there, setting it (a fresh random
// salt, mode 0600, written whole) and checking a PIN against it. Setting
// fails for a PIN that is not well formed; checking fails when the file is
// missing or damaged.
bool PinIsSet(const std::string& path);
bool SetPin(const std::string& path, std::string_view pin);
bool CheckPin(const std::string& path, std::string_view pin);

inline constexpr int kPinIterations = 100000;

}  // namespace zorva
