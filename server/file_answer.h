#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorva::server {

// What identifies one version of a served file to caches and to a client
// that resumes it: a strong entity tag made of the file's inode, size and
// modification time in nanoseconds (a rewrite gives a new tag even within
// the same second), and the modification time as an HTTP date.
struct FileVersion {
  uint64_t size = 0;
  std::string etag;          // with its quotes: "\"...\""
  std::string lastModified;  // "Sun, 06 Nov 1994 08:49:37 GMT"
  time_t modified = 0;       // whole seconds, as lastModified says

  static FileVersion Of(uint64_t size, uint64_t inode, const timespec& modified);
};

// The conditional and range headers of a request, as received (empty when
// absent), and the byte ranges httplib parsed from Range: pairs of first and
// last position, -1 where the header left one out ("500-", "-500").
struct FileRequest {
  std::string ifNoneMatch;
  std::string ifModifiedSince;
  std::string ifRange;
  std::vector<std::pair<ssize_t, ssize_t>> ranges;
};

// How the server answers a GET of a file.
struct FileAnswer {
  enum class Kind {
    Whole,          // 200 with the whole file
    NotModified,    // 304, no body: the client's copy is current
    Part,           // 206 with the bytes first..last (inclusive)
    Unsatisfiable,  // 416 with "Content-Range: bytes */size"
  };
  Kind kind = Kind::Whole;
  uint64_t first = 0;
  uint64_t last = 0;
};

// The answer RFC 9110 gives for this request of this version: If-None-Match
// (weak comparison, "*" matches) decides before If-Modified-Since; a range
// counts only when If-Range is absent or names this version exactly (a
// strong tag, or the very Last-Modified date), otherwise the whole file
// goes out; a single range past the end is unsatisfiable, one reaching
// beyond it is cut at the end; several ranges are answered with the whole
// file, which the standard allows and which keeps multipart replies out.
FileAnswer AnswerFileRequest(const FileVersion& version, const FileRequest& request);

// The seconds since the epoch of an HTTP date in any of its three forms;
// -1 when the text is none.
time_t ParseHttpDate(std::string_view text);

}  // namespace zorva::server
