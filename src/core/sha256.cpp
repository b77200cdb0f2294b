/*
 * Computes SHA-256 with nettle, over bytes in memory or read from a descriptor, and both paths end
 * in one helper that hex-encodes the 32-byte digest.
 */
#include "core/sha256.h"

#include <nettle/base16.h>
#include <nettle/sha2.h>

#include <cstdint>

#include "core/pending_file.h"

namespace zorva {

namespace {

std::string HexDigest(sha256_ctx& ctx) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  // Two hex digits per byte gives 64, so the string is filled exactly and needs no terminator.
  std::string hex(BASE16_ENCODE_LENGTH(sizeof digest), '\0');
  base16_encode_update(hex.data(), sizeof digest, digest);
  return hex;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  return HexDigest(ctx);
}

std::optional<std::string> Sha256HexOfFd(int fd) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  const bool whole = ReadEachChunk(fd, [&](std::string_view chunk) {
    sha256_update(&ctx, chunk.size(), reinterpret_cast<const uint8_t*>(chunk.data()));
    return true;
  });
  // A failed read leaves a partial hash, which is never digested.
  if (!whole) return std::nullopt;
  return HexDigest(ctx);
}

}  // namespace zorva
