/*
 * Builds libcurl GET transfers under one shared policy and runs the simple ones to completion.
 * HttpTransfer parses the URL with libcurl's URL API, marks anything but http or https with a host
 * as notWeb, and sets up an easy handle; the handle, the parsed URL and the header list live and
 * die together in Parts. PerformRequest wraps one transfer with a BodySink that keeps only a 200
 * body, up to maxBody, and watches the cancel flag. Time-outs come from process-wide atomics that
 * SetTransferTimeouts changes and each new transfer reads once, when it is built.
 */
#include "net/http_request.h"

#include <curl/curl.h>

#include <QtGlobal>

#include <cstdlib>
#include <cstring>

#include "net/transfer.h"

namespace zorva {

namespace {

// Movie fetches read these on threads of their own.
std::atomic<long> g_connectMs{kDefaultConnectMs};
std::atomic<long> g_stallSeconds{kDefaultStallSeconds};

constexpr char kAgent[] = "MyProgram/1.0";
// Large receive buffers keep the callbacks (and a download's file writes)
// few.
constexpr long kReceiveBufferSize = 512 * 1024;

// Frees strings that libcurl allocated through curl_free when their owner goes out of scope, early
// returns included.
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Runs curl_global_init once however many transfers start, since a function-local static's
// initialisation is synchronised across threads.
void GlobalInit() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

// A part of a parsed URL; empty when it has none.
std::string UrlPart(CURLU* url, CURLUPart part) {
  // curl_url_get allocates the text and CurlString frees it. An absent part, such as a missing
  // query or explicit port, comes back as an error and so as an empty string.
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return {};
  CurlString text(raw);
  return text ? std::string(text.get()) : std::string();
}

// The trust store a test or a demo names in place of the system's, as the
// curl program reads it; nothing when neither variable is set.
const char* CaBundleFromEnvironment() {
  // CURL_CA_BUNDLE wins over SSL_CERT_FILE; a variable set to an empty string counts as unset.
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

// Keeps the body up to the request's limit, from a 200 reply only.
struct BodySink {
  CURL* handle = nullptr;
  const HttpRequest* request = nullptr;
  HttpResult* result = nullptr;
  bool notOk = false;  // the reply's status was not 200: nothing to read

  // The status is checked on every chunk, and returning 0 makes libcurl abort with a write error.
  // Example: maxBody 100 with 90 kept and 10 arriving appends all 10 and goes on; the next chunk
  // of any size appends 0 bytes, sets cut and stops.
  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* sink = static_cast<BodySink*>(self);
    const size_t n = size * count;
    long code = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) {
      sink->notOk = true;
      return 0;
    }
    std::string& body = sink->result->body;
    const size_t limit = sink->request->maxBody;
    if (limit != 0 && n > limit - body.size()) {
      body.append(data, limit - body.size());
      sink->result->cut = true;
      return 0;
    }
    body.append(data, n);
    return n;
  }

  // A nonzero return aborts the transfer. Because libcurl also calls this while no data moves, a
  // cancel is noticed on a stalled connection too.
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* sink = static_cast<BodySink*>(self);
    return sink->request->cancel && sink->request->cancel->load() ? 1 : 0;
  }
};

}  // namespace

// The handle holds pointers to url, headers and errorBuffer, so these must outlive it; the
// destructor therefore cleans up the handle first.
struct HttpTransfer::Parts {
  CURL* handle = nullptr;
  CURLU* url = nullptr;
  curl_slist* headers = nullptr;
  std::string object;
  std::string shown;  // scheme, host, port and path: never the query
  // A null handle while notWeb is false means an allocation inside libcurl failed.
  bool notWeb = false;
  // Zero-filled, so an empty first byte after a failed perform means libcurl added no detail.
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Parts() {
    if (handle) curl_easy_cleanup(handle);
    if (url) curl_url_cleanup(url);
    if (headers) curl_slist_free_all(headers);
  }
};

// Each early return leaves Handle() null, and callers check NotWeb() first to tell a refused URL
// from a failed allocation.
HttpTransfer::HttpTransfer(std::string_view url, std::string_view accept)
    : m(std::make_unique<Parts>()) {
  GlobalInit();
  m->url = curl_url();
  if (!m->url) return;
  const std::string text(url);
  if (curl_url_set(m->url, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    m->notWeb = true;
    return;
  }
  // libcurl hands out the scheme in lower case.
  const std::string scheme = UrlPart(m->url, CURLUPART_SCHEME);
  if ((scheme != "http" && scheme != "https") || UrlPart(m->url, CURLUPART_HOST).empty()) {
    m->notWeb = true;
    return;
  }
  // Object keeps the query because it is sent on the request line. shown leaves it out, so log
  // lines never carry query parameters.
  m->object = UrlPart(m->url, CURLUPART_PATH);
  const std::string query = UrlPart(m->url, CURLUPART_QUERY);
  if (!query.empty()) m->object += "?" + query;
  const std::string port = UrlPart(m->url, CURLUPART_PORT);
  m->shown = scheme + "://" + UrlPart(m->url, CURLUPART_HOST) + (port.empty() ? "" : ":" + port) +
             UrlPart(m->url, CURLUPART_PATH);

  const std::string acceptHeader = "Accept: " + std::string(accept);
  // If an append fails, the list built so far stays owned by Parts and no handle is made.
  for (const char* header : {acceptHeader.c_str(), "Cache-Control: no-cache", "Pragma: no-cache"}) {
    curl_slist* longer = curl_slist_append(m->headers, header);
    if (!longer) return;
    m->headers = longer;
  }
  CURL* c = curl_easy_init();
  if (!c) return;
  m->handle = c;
  curl_easy_setopt(c, CURLOPT_CURLU, m->url);
  // Allowing only the URL's own scheme, for the request and any redirect, keeps an https URL from
  // going out over http.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, m->headers);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, g_connectMs.load());
  // Together these abort a transfer that moves under 1 byte a second for g_stallSeconds seconds,
  // which is 30 seconds by default.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, g_stallSeconds.load());
  // Keeps libcurl from using signals for its time-outs, as transfers run on threads other than the
  // main one.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m->errorBuffer);
  if (const char* bundle = CaBundleFromEnvironment()) curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
}

HttpTransfer::~HttpTransfer() = default;

CURL* HttpTransfer::Handle() const { return m->handle; }

bool HttpTransfer::NotWeb() const { return m->notWeb; }

const std::string& HttpTransfer::Object() const { return m->object; }

long HttpTransfer::Status() const {
  long code = 0;
  if (m->handle) curl_easy_getinfo(m->handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Re-setting the option after each append keeps the handle pointing at the list's current head.
bool HttpTransfer::AddHeader(std::string_view line) {
  if (!m->handle || line.find_first_of("\r\n") != std::string_view::npos) return false;
  curl_slist* longer = curl_slist_append(m->headers, std::string(line).c_str());
  if (!longer) return false;
  m->headers = longer;
  curl_easy_setopt(m->handle, CURLOPT_HTTPHEADER, m->headers);
  return true;
}

// Index 0 with request -1 takes the first occurrence of the name among the last reply's headers,
// so an interim reply's head is not consulted.
std::string HttpTransfer::ReplyHeader(const char* name) const {
  curl_header* header = nullptr;
  if (!m->handle || curl_easy_header(m->handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return {};
  }
  return header->value ? header->value : "";
}

std::string HttpTransfer::ErrorText(int rc) const {
  const auto code = static_cast<CURLcode>(rc);
  std::string text = m->errorBuffer[0] ? m->errorBuffer : curl_easy_strerror(code);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The log names shown, not object, so the query stays out of it.
  if (IsTlsFailure(rc)) qWarning("TLS with %s failed: %s", m->shown.c_str(), text.c_str());
  return text;
}

bool IsTlsFailure(int rc) {
  switch (static_cast<CURLcode>(rc)) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

HttpResult PerformRequest(const HttpRequest& request) {
  HttpResult result;
  HttpTransfer transfer(request.url, request.accept);
  if (transfer.NotWeb()) {
    result.notWeb = true;
    return result;
  }
  CURL* c = transfer.Handle();
  if (!c) {
    result.error = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    return result;
  }
  BodySink sink{c, &request, &result};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &BodySink::OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // The progress callback is switched on only when a cancel flag exists.
  if (request.cancel) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &BodySink::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (request.deadlineMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.deadlineMs);
  // libcurl then fails with CURLE_FILESIZE_EXCEEDED when a declared Content-Length is over the
  // limit. A reply that declares no length still ends at OnBody's cut.
  if (request.refuseDeclaredLonger && request.maxBody != 0) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));
  }
  const CURLcode rc = curl_easy_perform(c);
  result.status = transfer.Status();
  // notOk means OnBody aborted on a non-200 status, and the write error that follows is expected.
  // With no body chunk, rc still reports real transport failures.
  if (sink.notOk || result.status != 200) {
    // The body of another status is not read; stopping it is no failure.
    result.body.clear();
    if (!sink.notOk && rc != CURLE_OK) result.error = transfer.ErrorText(rc);
    return result;
  }
  if (rc == CURLE_FILESIZE_EXCEEDED) result.cut = true;
  if (result.cut) {
    result.error =
        "the reply is longer than the " + std::to_string(request.maxBody) + " bytes allowed";
  } else if (rc != CURLE_OK) {
    result.error = transfer.ErrorText(rc);
  }
  return result;
}

// Only transfers set up after this call see the new values.
void SetTransferTimeouts(long connectMs, long stallSeconds) {
  g_connectMs = connectMs;
  g_stallSeconds = stallSeconds;
}

}  // namespace zorva
