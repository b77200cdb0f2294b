#include "net/movie_fetch.h"

#include "net/http_request.h"

namespace zorva {

std::optional<std::string> FetchMovie(const Text& url, const std::atomic<bool>* cancel) {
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
