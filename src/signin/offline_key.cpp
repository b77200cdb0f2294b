/*
 * Writes and checks the offline key file: a header line, then a line holding the iteration count,
 * a random salt and the PBKDF2-HMAC-SHA-256 hash, both in lower-case hex. WriteOfflineKey derives
 * the hash with kOfflineKeyIterations and a fresh salt. CheckOfflineKey parses the record
 * strictly, derives again with the stored salt and count, and compares the results. Any departure
 * from the exact layout reads as Damaged, not as a mismatch.
 */
#include "signin/offline_key.h"

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <sys/random.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "core/pending_file.h"

namespace zorva {

namespace {

constexpr char kHeader[] = "zorva-offline-key 1";
// 16 salt bytes are written as 32 hex digits and 32 hash bytes as 64, and FromHex accepts exactly
// these lengths.
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// A key file is a few lines; anything longer is not one.
constexpr uint64_t kKeyFileLimit = 1024;
// The most iterations a key may ask for, so a planted file cannot make a
// sign-in take hours.
constexpr unsigned kMostIterations = 10000000;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

bool FromHex(std::string_view hex, size_t bytes, std::vector<uint8_t>* out) {
  // Because the length is checked first, each pass reads exactly two digits; requiring end to pass
  // both rejects a pair such as "a " that parses only one.
  if (hex.size() != bytes * 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    uint8_t value = 0;
    const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return false;
    out->push_back(value);
  }
  return true;
}

std::vector<uint8_t> Derive(std::string_view password, const std::vector<uint8_t>& salt,
                            unsigned iterations) {
  std::vector<uint8_t> hash(kHashBytes);
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()), iterations,
                     salt.size(), salt.data(), hash.size(), hash.data());
  return hash;
}

std::string PathIn(const std::string& folder) { return folder + "/" + kOfflineKeyName; }

}  // namespace

bool WriteOfflineKey(const std::string& folder, std::string_view password) {
  std::vector<uint8_t> salt(kSaltBytes);
  // Any count other than all 16 bytes, including -1 on error, fails the write, so no key is made
  // with a partial salt.
  if (getrandom(salt.data(), salt.size(), 0) != static_cast<ssize_t>(salt.size())) return false;
  const std::string text = std::string(kHeader) + "\npbkdf2-sha256 " +
                           std::to_string(kOfflineKeyIterations) + " " + Hex(salt) + " " +
                           Hex(Derive(password, salt, kOfflineKeyIterations)) + "\n";
  return WriteFileWhole(PathIn(folder), text, PendingFile::Mode::Exactly(0600));
}

OfflineKeyCheck CheckOfflineKey(const std::string& folder, std::string_view password) {
  const WholeFile file = ReadFileWhole(PathIn(folder), kKeyFileLimit);
  if (!file.bytes) {
    // Only a file that could not be opened counts as Missing; any other read failure, such as one
    // past kKeyFileLimit, is Damaged.
    return file.failure == WholeFile::Failure::NotOpened ? OfflineKeyCheck::Missing
                                                         : OfflineKeyCheck::Damaged;
  }
  const std::string& text = *file.bytes;
  const std::string prefix = std::string(kHeader) + "\npbkdf2-sha256 ";
  if (text.compare(0, prefix.size(), prefix) != 0 || text.back() != '\n') {
    return OfflineKeyCheck::Damaged;
  }
  // Drops the prefix and the final newline, leaving for example "200000 <32 hex digits> <64 hex
  // digits>".
  const std::string_view rest(text.data() + prefix.size(), text.size() - prefix.size() - 1);
  const size_t space1 = rest.find(' ');
  const size_t space2 = rest.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
  if (space1 == std::string_view::npos || space2 == std::string_view::npos) {
    return OfflineKeyCheck::Damaged;
  }
  unsigned iterations = 0;
  const std::string_view count = rest.substr(0, space1);
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  std::vector<uint8_t> salt, hash;
  // A count of 0 or above kMostIterations, anything after the number, a salt of the wrong length,
  // or anything extra in the hash field all make the key Damaged.
  if (ec != std::errc() || end != count.data() + count.size() || iterations == 0 ||
      iterations > kMostIterations ||
      !FromHex(rest.substr(space1 + 1, space2 - space1 - 1), kSaltBytes, &salt) ||
      !FromHex(rest.substr(space2 + 1), kHashBytes, &hash)) {
    return OfflineKeyCheck::Damaged;
  }
  const std::vector<uint8_t> derived = Derive(password, salt, iterations);
  // memeql_sec looks at all 32 bytes and does not stop at the first difference.
  return memeql_sec(derived.data(), hash.data(), kHashBytes) ? OfflineKeyCheck::Match
                                                             : OfflineKeyCheck::Mismatch;
}

}  // namespace zorva
