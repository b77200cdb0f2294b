#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// libcurl's easy handle, as curl/curl.h declares it.
typedef void CURL;

namespace zorva {

// The request policy every transfer of the programs follows, in one place:
// a GET of an http:// or https:// URL with the agent "MyProgram/1.0", an
// Accept header and the two headers that keep caches from answering in the
// server's place, the connect and stall time-outs of SetTransferTimeouts, no
// redirects, only the URL's own scheme (so an https request never turns
// into an http one), and, over https, libcurl's certificate and host name
// checks as they are by default (never switched off). The trust store is
// the system's, or the file named by CURL_CA_BUNDLE or else SSL_CERT_FILE
// (the same variables the curl program reads), so a test or a demo can trust
// a certificate authority of its own without touching the system's.

// What one GET asks for beyond the shared policy.
struct HttpRequest {
  std::string url;
  std::string accept = "*/*";  // the Accept header's value
  // The most of the body that is kept; a longer body is cut there and the
  // transfer ends (0: no limit).
  size_t maxBody = 0;
  // A reply that declares a Content-Length over maxBody fails before its
  // body, for callers that have no use for a cut body.
  bool refuseDeclaredLonger = false;
  // The whole transfer's deadline (0: only the stall time-out).
  long deadlineMs = 0;
  // Set (from any thread) to end the transfer at its next step.
  const std::atomic<bool>* cancel = nullptr;
};

// How one GET ended.
struct HttpResult {
  // The reply's status; 0 when no reply arrived.
  long status = 0;
  // The body of a 200 reply as it arrived (NUL bytes included), up to where
  // the transfer ended; empty for any other status, whose body is not read.
  std::string body;
  // Why the transfer did not end at the end of a reply, in libcurl's words
  // (a failed certificate check names the certificate's fault); empty when
  // it did. A status other than 200 is no error.
  std::string error;
  // The body went on past maxBody (error says so as well).
  bool cut = false;
  // The URL was not http:// or https:// with a host: nothing was sent.
  bool notWeb = false;

  bool Ok() const { return status == 200 && error.empty(); }
};

// The time-outs every transfer starts with (SetTransferTimeouts changes
// them): connecting, and how long a transfer may move less than one byte per
// second.
inline constexpr long kDefaultConnectMs = 10000;
inline constexpr long kDefaultStallSeconds = 30;

// Sends the GET and waits for its end. It blocks without pumping messages.
HttpResult PerformRequest(const HttpRequest& request);

// A GET set up with the shared policy, for transfers that bring their own
// callbacks and loop (downloads). Handle() is null when the URL is not
// http:// or https:// with a host (NotWeb()) or libcurl could not make one.
class HttpTransfer {
 public:
  HttpTransfer(std::string_view url, std::string_view accept);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  CURL* Handle() const;
  bool NotWeb() const;
  // The path with its query, as requested from the server.
  const std::string& Object() const;
  long Status() const;
  // Adds one request header line ("Range: bytes=10-"); false when it could
  // not be added. Lines with a CR or LF are refused, so a value from a
  // server cannot add headers of its own.
  bool AddHeader(std::string_view line);
  // The value of a header of the reply's last head (the one of the final
  // reply), as libcurl parsed it; empty when absent.
  std::string ReplyHeader(const char* name) const;
  // The text for a transfer that ended with libcurl's result code rc: the
  // error buffer's detail when there is one. A failed certificate check is
  // logged as well (with the URL's host and path, never its query).
  std::string ErrorText(int rc) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> m;
};

// Whether libcurl's result code rc is a failed TLS handshake or certificate
// check.
bool IsTlsFailure(int rc);

}  // namespace zorva
