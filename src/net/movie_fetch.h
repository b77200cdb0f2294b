#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/text.h"

namespace zorva {

// The most bytes of a movie the player takes; a longer body fails.
inline constexpr size_t kMovieFetchLimit = 64u << 20;

// GET of a movie with the request policy every transfer keeps
// (http_request.h: agent, no redirects, http:// or https://, the time-outs
// of SetTransferTimeouts). The body exactly as it arrived, NUL bytes
// included, for status 200; nothing for another status, a URL that is not
// http:// or https://, a
// failed or cut transfer, or a body over kMovieFetchLimit. It blocks: run it
// off the user-interface thread. Setting *cancel makes it return nothing
// soon after.
std::optional<std::string> FetchMovie(const Text& url, const std::atomic<bool>* cancel = nullptr);

// Where movies kept on this computer come from: the bytes kept for an
// address, whole and as recorded, or nothing (the movie is then fetched).
// FetchMovie asks it first, so a kept lesson's pages never wait on the
// network. It is called from the fetching threads.
using KeptMovieSource = std::function<std::optional<std::string>(const std::string& url)>;

// Installs the source (an empty one removes it); safe while fetches run.
void SetKeptMovieSource(KeptMovieSource source);

}  // namespace zorva
