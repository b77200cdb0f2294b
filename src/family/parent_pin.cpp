/*
 * Keeps the parent PIN as a PBKDF2-SHA-256 hash in a one-line text file, and checks a typed PIN
 * against it. ComposePinFile and PinFileMatches work only on text: the first hex-encodes a random
 * salt and the derived key, and the second parses those fields back, rederives the key and
 * compares. SetPin and CheckPin wrap them with the file on disk. Anything unexpected in the file
 * makes the check fail.
 */
#include "family/parent_pin.h"

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/line_fields.h"
#include "core/pending_file.h"

namespace zorva {

namespace {

constexpr std::string_view kPrefix = "zorva-pin 1 pbkdf2-sha256 ";
constexpr size_t kSaltBytes = 16;
// Upper bound on the iteration count read from a file, so a damaged file cannot make one check run
// for very long.
constexpr int kMostIterations = 10000000;
constexpr size_t kLargestPinFile = 4096;

// Two lower-case hex digits per byte, high nibble first: byte 0x3c gives "3c".
std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Rejects an odd length or any non-hex pair; the result has half as many bytes as the text.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    out += static_cast<char>(value);
  }
  // from_chars also accepts upper-case digits. Re-encoding and comparing rejects them, so "AB"
  // parses to 0xAB but "ab" != "AB" fails.
  if (Hex(out) != hex) return std::nullopt;  // lower case only
  return out;
}

// The key is always SHA256_DIGEST_SIZE bytes long, whatever the lengths of the PIN and the salt.
std::string Derive(std::string_view pin, std::string_view salt, int iterations) {
  std::string key(SHA256_DIGEST_SIZE, '\0');
  pbkdf2_hmac_sha256(pin.size(), reinterpret_cast<const uint8_t*>(pin.data()),
                     static_cast<unsigned>(iterations), salt.size(),
                     reinterpret_cast<const uint8_t*>(salt.data()), key.size(),
                     reinterpret_cast<uint8_t*>(key.data()));
  return key;
}

}  // namespace

// "0123" passes; "123" is too short and "12a4" has a non-digit.
bool IsWellFormedPin(std::string_view pin) {
  return pin.size() >= 4 && pin.size() <= 12 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ComposePinFile(std::string_view pin, std::string_view salt, int iterations) {
  return std::string(kPrefix) + std::to_string(iterations) + ' ' + Hex(salt) + ' ' +
         Hex(Derive(pin, salt, iterations)) + '\n';
}

bool PinFileMatches(std::string_view file, std::string_view pin) {
  // The trailing newline is required as well: a file missing it, or with extra lines after it,
  // never matches.
  if (!file.starts_with(kPrefix) || !file.ends_with('\n')) return false;
  file.remove_prefix(kPrefix.size());
  file.remove_suffix(1);
  const std::vector<std::string_view> parts = SplitFields(file);
  if (parts.size() != 3) return false;
  const std::optional<int64_t> iterations = ReadPlainNumber(parts[0], kMostIterations);
  const std::optional<std::string> salt = FromHex(parts[1]);
  const std::optional<std::string> hash = FromHex(parts[2]);
  // The iterations must be at least 1 and the salt and hash must have exactly the sizes that
  // ComposePinFile writes. Otherwise no key is derived at all.
  if (!iterations || *iterations < 1 || !salt || salt->size() != kSaltBytes || !hash ||
      hash->size() != SHA256_DIGEST_SIZE)
    return false;
  const std::string derived = Derive(pin, *salt, static_cast<int>(*iterations));
  // memeql_sec returns nonzero when the buffers are equal and reads every byte whatever the
  // contents.
  return memeql_sec(derived.data(), hash->data(), derived.size()) != 0;
}

bool PinIsSet(const std::string& path) {
  struct stat info {};
  // Only a regular file counts, so a directory at path reports no PIN.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SetPin(const std::string& path, std::string_view pin) {
  if (!IsWellFormedPin(pin)) return false;
  char salt[kSaltBytes];
  // A short or failed read of random bytes gives up rather than using a partly filled salt.
  if (::getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) return false;
  return WriteFileWhole(path,
                        ComposePinFile(pin, std::string_view(salt, sizeof salt), kPinIterations),
                        PendingFile::Mode::Exactly(0600));
}

bool CheckPin(const std::string& path, std::string_view pin) {
  // The read is capped at kLargestPinFile bytes; a file that could not be read gives false.
  const WholeFile file = ReadFileWhole(path, kLargestPinFile);
  return file.bytes && PinFileMatches(*file.bytes, pin);
}

}  // namespace zorva
