/*
 * Fetches a movie's bytes, asking the installed kept-movie source first and falling back to a
 * size-capped GET. The source sits behind a mutex-guarded shared_ptr, so a fetch copies the
 * pointer and calls the source outside the lock, and a concurrent SetKeptMovieSource cannot
 * destroy it mid-call.
 */
#include "net/movie_fetch.h"

#include "net/http_request.h"

#include <memory>
#include <mutex>

namespace zorva {

namespace {

std::mutex g_sourceMutex;
std::shared_ptr<const KeptMovieSource> g_source;

}  // namespace

void SetKeptMovieSource(KeptMovieSource source) {
  auto installed = source ? std::make_shared<const KeptMovieSource>(std::move(source)) : nullptr;
  std::lock_guard lock(g_sourceMutex);
  g_source = std::move(installed);
}

std::optional<std::string> FetchMovie(const Text& url, const std::atomic<bool>* cancel) {
  std::shared_ptr<const KeptMovieSource> source;
  {
    std::lock_guard lock(g_sourceMutex);
    source = g_source;
  }
  if (source) {
    if (auto kept = (*source)(url.str())) return kept;
  }
  HttpRequest request;
  request.url = url.str();
  request.maxBody = kMovieFetchLimit;
  request.refuseDeclaredLonger = true;
  request.cancel = cancel;
  HttpResult reply = PerformRequest(request);
  if (!reply.Ok()) return {};
  return std::move(reply.body);
}

}  // namespace zorva
