/*
 * Runs a resumable, conditional GET whose body goes to the caller instead of being kept.
 * PerformRangedFetch adds Range, If-Range and If-None-Match or If-Modified-Since headers to an
 * HttpTransfer. Sink::OnBody then reads the reply head once, on the first body chunk, and TakeHead
 * decides whether the body is read; a reply with no body gets its head after curl_easy_perform.
 * The flags refused, badRange and stoppedByCaller record why a body was stopped, so the write
 * error libcurl then returns is not reported.
 */
#include "net/ranged_fetch.h"

#include <curl/curl.h>

#include <charconv>

#include "net/http_request.h"

namespace zorva {

namespace {

// Only the whole text counts: "12x" and "" fail, and from_chars takes no sign for an unsigned
// value.
bool ParseNumber(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

struct Sink {
  const RangedFetch* fetch = nullptr;
  HttpTransfer* transfer = nullptr;
  RangedResult* result = nullptr;
  bool headSeen = false;
  bool refused = false;  // a status whose body is not read

  // The head as the first body byte finds it; false when the body is not
  // to be read.
  bool TakeHead() {
    RangedHead& head = result->head;
    head.status = transfer->Status();
    head.etag = transfer->ReplyHeader("ETag");
    head.lastModified = transfer->ReplyHeader("Last-Modified");
    // A 206 counts only as the resumption asked for, running from the requested offset to the
    // file's end. Example: offset 1000 with "bytes 1000-4999/5000" resumes with total 5000, while
    // "bytes 0-4999/5000", or any 206 to a request without Range, is a bad range.
    if (head.status == 206) {
      uint64_t first = 0, last = 0, total = 0;
      if (fetch->offset == 0 ||
          !ParseContentRange(transfer->ReplyHeader("Content-Range"), &first, &last, &total) ||
          first != fetch->offset || last + 1 != total) {
        result->badRange = true;
        return false;
      }
      head.resumes = true;
      head.total = total;
    } else if (head.status == 200) {
      uint64_t length = 0;
      if (ParseNumber(transfer->ReplyHeader("Content-Length"), &length)) head.total = length;
    } else {
      refused = true;
      return false;
    }
    // The caller may refuse the body here, before any body byte reaches onBody.
    if (fetch->onHead && !fetch->onHead(head)) {
      result->stoppedByCaller = true;
      return false;
    }
    return true;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* sink = static_cast<Sink*>(self);
    if (!sink->headSeen) {
      sink->headSeen = true;
      if (!sink->TakeHead()) return 0;
    }
    if (sink->refused || sink->result->badRange || sink->result->stoppedByCaller) return 0;
    // A cancel ends the body at once, not at the next progress report.
    if (sink->fetch->cancel && sink->fetch->cancel->load()) return 0;
    const size_t n = size * count;
    if (sink->fetch->onBody && !sink->fetch->onBody(std::string_view(data, n))) {
      sink->result->stoppedByCaller = true;
      return 0;
    }
    return n;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* sink = static_cast<Sink*>(self);
    return sink->fetch->cancel && sink->fetch->cancel->load() ? 1 : 0;
  }
};

}  // namespace

bool ParseContentRange(std::string_view value, uint64_t* first, uint64_t* last, uint64_t* total) {
  constexpr std::string_view kUnit = "bytes ";
  if (value.substr(0, kUnit.size()) != kUnit) return false;
  value.remove_prefix(kUnit.size());
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return false;
  }
  return ParseNumber(value.substr(0, dash), first) &&
         ParseNumber(value.substr(dash + 1, slash - dash - 1), last) &&
         ParseNumber(value.substr(slash + 1), total) && *first <= *last && *last < *total;
}

RangedResult PerformRangedFetch(const RangedFetch& fetch) {
  RangedResult result;
  HttpTransfer transfer(fetch.url, "*/*");
  if (transfer.NotWeb()) {
    result.notWeb = true;
    return result;
  }
  CURL* c = transfer.Handle();
  if (!c) {
    result.error = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    return result;
  }
  // &= carries on after a refusal but remembers it, so any refused header fails the fetch before
  // anything is sent.
  bool headersAdded = true;
  if (fetch.offset > 0) {
    headersAdded &= transfer.AddHeader("Range: bytes=" + std::to_string(fetch.offset) + "-");
    // If-Range takes one validator and the ETag is preferred. With neither, the Range is sent
    // without a condition.
    const std::string& validator =
        !fetch.heldEtag.empty() ? fetch.heldEtag : fetch.heldLastModified;
    if (!validator.empty()) headersAdded &= transfer.AddHeader("If-Range: " + validator);
  }
  // The ETag form wins when both are given; the two are never sent together.
  if (!fetch.ifNoneMatch.empty()) {
    headersAdded &= transfer.AddHeader("If-None-Match: " + fetch.ifNoneMatch);
  } else if (!fetch.ifModifiedSince.empty()) {
    headersAdded &= transfer.AddHeader("If-Modified-Since: " + fetch.ifModifiedSince);
  }
  if (!headersAdded) {
    result.error = "a validator the server sent cannot be sent back";
    return result;
  }
  Sink sink{&fetch, &transfer, &result};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Sink::OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Sink::OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const CURLcode rc = curl_easy_perform(c);
  if (!sink.headSeen) {
    // No body: a 304, an empty file, or no reply at all.
    result.head.status = transfer.Status();
    result.head.etag = transfer.ReplyHeader("ETag");
    result.head.lastModified = transfer.ReplyHeader("Last-Modified");
    // A 200 with an empty body still reaches the caller's onHead. A 206 without a body cannot be a
    // valid resumption, which always carries at least one byte.
    if (rc == CURLE_OK && result.head.status == 200) {
      sink.TakeHead();
    } else if (rc == CURLE_OK && result.head.status == 206) {
      result.badRange = true;
    }
  }
  // rc is a write error whenever a callback stopped the body. Those cases carry their own flags,
  // so only other failures become error text.
  if (rc != CURLE_OK && !sink.refused && !result.badRange && !result.stoppedByCaller) {
    result.error = transfer.ErrorText(rc);
  }
  return result;
}

}  // namespace zorva
