/*
 * Decides how a GET of a file is answered from the file's version and the request's conditional
 * and range headers. FileVersion::Of builds the strong tag and HTTP date that AnswerFileRequest
 * later compares against. ParseHttpDate turns either date header into epoch seconds.
 * AnswerFileRequest settles freshness first, then whether a single range applies, and only then
 * clips that range to the file's size.
 */
#include "server/file_answer.h"

#include <curl/curl.h>

#include <cstdio>

namespace zorva::server {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// If-None-Match compares weakly: "W/" on either side is ignored.
bool AnyTagMatchesWeakly(std::string_view list, std::string_view etag) {
  if (Trim(list) == "*") return true;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view tag = Trim(list.substr(0, comma));
    // The server's own tag, made by Of, is never weak, so only the list's side needs stripping.
    // Empty pieces between commas compare as empty and never match.
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == etag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// If-Range holds one validator and compares strongly: a weak tag never
// matches, a date only when it is the file's very Last-Modified.
bool IfRangeMatches(std::string_view value, const FileVersion& version) {
  value = Trim(value);
  if (value.empty()) return true;
  // A quoted value is a tag and must equal the version's tag byte for byte, quotes included.
  if (value.front() == '"') return value == version.etag;
  if (value.substr(0, 2) == "W/") return false;
  // The check on modified keeps a failed parse (-1) from matching a version whose time is also -1.
  return ParseHttpDate(value) == version.modified && version.modified >= 0;
}

}  // namespace

FileVersion FileVersion::Of(uint64_t size, uint64_t inode, const timespec& modified) {
  FileVersion version;
  version.size = size;
  char tag[96];
  // Hex inode, size and seconds, then nanoseconds as nine zero-padded hex digits. For example,
  // inode 0x1a, size 4096, seconds 0x5f5e100 and 0 ns give "\"1a-1000-5f5e100000000000\"".
  std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx%09lx\"", static_cast<unsigned long long>(inode),
                static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(modified.tv_sec),
                static_cast<unsigned long>(modified.tv_nsec));
  version.etag = tag;
  version.modified = modified.tv_sec;
  tm utc{};
  gmtime_r(&modified.tv_sec, &utc);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[64];
  std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  version.lastModified = date;
  return version;
}

time_t ParseHttpDate(std::string_view text) {
  const std::string copy(Trim(text));
  // Empty text gives -1 without calling curl, which also returns -1 for text it cannot parse.
  if (copy.empty()) return -1;
  return curl_getdate(copy.c_str(), nullptr);
}

FileAnswer AnswerFileRequest(const FileVersion& version, const FileRequest& request) {
  FileAnswer answer;
  // A tag list, when sent, decides alone; the date counts only without one.
  bool current = false;
  if (!request.ifNoneMatch.empty()) {
    current = AnyTagMatchesWeakly(request.ifNoneMatch, version.etag);
  } else if (!request.ifModifiedSince.empty()) {
    const time_t since = ParseHttpDate(request.ifModifiedSince);
    // Dates that cannot be parsed never count. The file is current when its whole-second time is
    // no later than the client's date.
    current = since >= 0 && version.modified <= since;
  }
  if (current) {
    answer.kind = FileAnswer::Kind::NotModified;
    return answer;
  }
  // No range, several ranges, or an If-Range that does not name this version all leave the answer
  // as Whole.
  if (request.ranges.size() != 1 || !IfRangeMatches(request.ifRange, version)) return answer;

  const auto [first, last] = request.ranges.front();
  const uint64_t size = version.size;
  if (first < 0) {
    // "-n": the last n bytes, all of them when the file is shorter.
    if (last <= 0 || size == 0) {
      answer.kind = FileAnswer::Kind::Unsatisfiable;
      return answer;
    }
    const uint64_t n = static_cast<uint64_t>(last);
    answer.kind = FileAnswer::Kind::Part;
    // With size 1000, "-300" gives 700..999 and "-5000" gives 0..999.
    answer.first = n >= size ? 0 : size - n;
    answer.last = size - 1;
    return answer;
  }
  // With size 1000, "1000-" and "600-500" are unsatisfiable.
  if (static_cast<uint64_t>(first) >= size || (last >= 0 && last < first)) {
    answer.kind = FileAnswer::Kind::Unsatisfiable;
    return answer;
  }
  answer.kind = FileAnswer::Kind::Part;
  answer.first = static_cast<uint64_t>(first);
  // An open or overlong end is cut at the last byte. With size 1000, "500-" and "500-5000" both
  // give 500..999.
  answer.last =
      last < 0 || static_cast<uint64_t>(last) >= size ? size - 1 : static_cast<uint64_t>(last);
  return answer;
}

}  // namespace zorva::server
