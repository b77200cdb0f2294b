#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorva {

// nettle's SHA-256 of bytes, as 64 lower-case hex digits. It cannot fail.
std::string Sha256Hex(std::string_view bytes);

// The SHA-256 of what fd reads from where it stands to its end, as 64
// lower-case hex digits. Nothing after a read error (an interrupted read is
// taken up again); the descriptor is left open.
std::optional<std::string> Sha256HexOfFd(int fd);

}  // namespace zorva
