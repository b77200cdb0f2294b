#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zorva {

// A GET under the shared request policy (http_request.h) that continues
// bytes already held, or asks whether a kept copy is still current, for
// downloads that must survive an interruption.

// The head of the final reply, as the caller needs it before any body byte.
struct RangedHead {
  long status = 0;
  // The body continues the bytes held: a 206 whose Content-Range starts
  // exactly at the offset asked for. A 200 starts again from the first byte.
  bool resumes = false;
  // The whole file's size: Content-Range's total for a 206, Content-Length
  // for a 200; 0 when the reply does not say.
  uint64_t total = 0;
  std::string etag;
  std::string lastModified;
};

struct RangedFetch {
  std::string url;
  // Bytes already held: asked for as "Range: bytes=OFFSET-" with If-Range
  // (the held bytes' entity tag, else their Last-Modified date), so a
  // server whose file changed sends the whole new file. 0: no range.
  uint64_t offset = 0;
  std::string heldEtag;
  std::string heldLastModified;
  // A kept copy's validators, for a 304 when it is still current.
  std::string ifNoneMatch;
  std::string ifModifiedSince;
  // Set (from any thread) to end the transfer at its next step.
  const std::atomic<bool>* cancel = nullptr;
  // Called once the head of a 200 or 206 reply is in, before its body;
  // answering false ends the transfer (stoppedByCaller).
  std::function<bool(const RangedHead&)> onHead;
  // Each piece of the body in order; answering false ends the transfer.
  std::function<bool(std::string_view)> onBody;
};

struct RangedResult {
  RangedHead head;    // status 0 when no reply arrived
  std::string error;  // libcurl's words when the transfer failed
  bool stoppedByCaller = false;
  bool notWeb = false;  // not an http:// or https:// URL: nothing sent
  // A 206 whose range is not the one asked for: nothing of it was taken.
  bool badRange = false;

  // The body arrived whole (200 or 206) with nothing stopping it.
  bool Complete() const {
    return (head.status == 200 || head.status == 206) && error.empty() && !stoppedByCaller &&
           !badRange;
  }
};

// Sends the GET and waits for its end (blocks: run it off the user-interface
// thread). Bodies of statuses other than 200 and 206 are not read.
RangedResult PerformRangedFetch(const RangedFetch& fetch);

// "bytes 100-199/1000" -> first 100, last 199, total 1000; false for any
// other form (an unknown total "*" included).
bool ParseContentRange(std::string_view value, uint64_t* first, uint64_t* last, uint64_t* total);

}  // namespace zorva
