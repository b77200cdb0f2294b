/*
 * Routes every GET and POST the client or a browser sends. Attach installs one catch-all handler,
 * an XML error reply for exceptions and a request logger on a server; Handle then strips the
 * optional prefix and dispatches by lower-cased path. The handler page branches on the action
 * parameter into sign-in, lesson and suggestion replies, each checking credentials against the
 * database, and POST reaches only the registration form. Every other path is served from the
 * content folder by HandleFile, which takes validators from the opened file and lets
 * AnswerFileRequest choose among 304, 416, 206 and 200 before streaming the body in chunks.
 */
#include "server/service.h"

#include <httplib.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "core/cp936.h"
#include "core/text.h"
#include "server/accounts.h"
#include "server/file_answer.h"
#include "server/registration_page.h"
#include "server/request_log.h"

namespace zorva::server {

namespace {

constexpr const char* kProbePath = "/testinternet.txt";
constexpr const char* kProbeBody = "your internet is ok!";
constexpr const char* kXml = "text/xml";
// Suggestion content longer than this, counted in bytes after query decoding, gets 413.
constexpr size_t kMaxSuggestionBytes = 2000;
// Bytes read per content-provider call; a longer requested length is sent over several calls, as
// httplib asks again from the advanced offset.
constexpr size_t kFileChunk = 64 * 1024;

// Only A-Z are folded and bytes from 0x80 up are left untouched, so multibyte path bytes never
// change with the locale.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return out;
}

void Reply(httplib::Response& res, int status, const std::string& body, const char* type) {
  res.status = status;
  res.set_content(body, type);
}

std::string Param(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// Used for the suggestion type with maxDigits 3: "7" and "042" pass, while "1000", "" and "-1"
// fail.
bool IsDecimal(std::string_view text, size_t maxDigits) {
  return !text.empty() && text.size() <= maxDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// UTF-8 from a browser form to the code page 936 bytes the client sends;
// nothing when the text holds a character code page 936 lacks.
std::optional<std::string> FormToCp936(const std::string& utf8) {
  Text converted = FromUtf8(utf8);
  // A round trip that changes the text means some character was replaced on the way, so the name
  // could not be stored as typed.
  if (ToUtf8(converted) != utf8) return std::nullopt;
  return converted.str();
}

// A lesson's page list is the reply to the lesson request, which checks the
// user first; the file route does not hand it out. The file a request
// resolves to decides, links followed, whatever the spelling of the path.
bool IsPageList(const std::filesystem::path& resolved) {
  return resolved.filename() == "pages.xml";
}

std::string Trim(const std::string& text) {
  // Empty or whitespace-only input gives an empty string, which registration then refuses as a
  // missing name.
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

Service::Service(Database& db, ContentFolder content, std::string prefix)
    : m_db(db), m_content(std::move(content)), m_prefix(NormalizePrefix(prefix)) {}

std::string Service::NormalizePrefix(std::string_view prefix) {
  // Trailing slashes are dropped while more than one character remains, e.g. a folded "/app/"
  // becomes "/app"; a result of "/" means no prefix and is stored as empty.
  std::string folded = FoldSlashes(prefix);
  while (folded.size() > 1 && folded.back() == '/') folded.pop_back();
  return folded == "/" ? std::string() : folded;
}

void Service::Attach(httplib::Server& server) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  // The ".*" pattern sends every path to Handle, so routing happens there rather than in httplib,
  // and Handle can answer 405 for a POST itself.
  server.Get(".*", handler);
  server.Post(".*", handler);
  // 64 KiB caps each request body; the guarded server applies it as the body arrives.
  server.set_payload_max_length(64 * 1024);
  // The exception itself is not put into the reply: the client only sees a generic XML error with
  // status 500.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Reply(res, 500, "<error>internal error</error>", kXml);
      });
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // The raw target is preferred so the query shows, with password values masked by LogRequest;
    // the path is used when the target is empty.
    LogRequest(req.method, req.target.empty() ? req.path : req.target, res.status,
               req.get_header_value("Range"));
  });
}

void Service::Handle(const httplib::Request& req, httplib::Response& res) {
  // Checked before anything else, so an overlong target is refused with 414 without being routed.
  if (req.target.size() > kMaxTargetBytes) {
    Reply(res, 414, "<error>request too long</error>", kXml);
    return;
  }
  // A NUL in the decoded path is refused before folding, since a file name cannot hold it and a
  // C-string call would cut the path short there.
  if (req.path.find('\0') != std::string::npos) {
    Reply(res, 400, "<error>bad path</error>", kXml);
    return;
  }
  std::string path = FoldSlashes(req.path);
  if (!m_prefix.empty()) {
    // The prefix is optional: with "/app", "/app" maps to "/" and "/app/x" to "/x", while "/apps"
    // or any other path is used unchanged, so everything stays reachable without the prefix too.
    if (path == m_prefix) {
      path = "/";
    } else if (path.compare(0, m_prefix.size() + 1, m_prefix + "/") == 0) {
      path = path.substr(m_prefix.size());
    }
  }
  // Route names compare case-insensitively, while the probe path and file paths keep their case.
  const std::string lower = AsciiLower(path);

  // Every POST other than the registration form gets 405, POSTs to file paths included.
  if (req.method == "POST") {
    if (lower == "/reg.asp") {
      HandleRegistration(req, res);
    } else {
      Reply(res, 405, "<error>method not allowed</error>", kXml);
    }
    return;
  }
  // The probe is matched exactly, case included, before the file route, so a content file of that
  // name is never served.
  if (path == kProbePath) {
    Reply(res, 200, kProbeBody, "text/plain");
  } else if (lower == "/handler.asp") {
    HandleHandlerPage(req, res);
  } else if (lower == "/reg.asp") {
    Reply(res, 200, RegistrationPage("", false, ""), "text/html; charset=utf-8");
  } else {
    HandleFile(path, req, res, false);
  }
}

void Service::HandleHandlerPage(const httplib::Request& req, httplib::Response& res) {
  const std::string action = Param(req, "action");
  if (action == "login") {
    HandleSignIn(req, res);
  } else if (action == "lesson") {
    HandleLesson(req, res);
  } else if (action == "save_suggest") {
    HandleSuggestion(req, res);
  } else {
    Reply(res, 400, "<error>unknown action</error>", kXml);
  }
}

void Service::HandleSignIn(const httplib::Request& req, httplib::Response& res) {
  const std::string user = Param(req, "user");
  const std::string password = Param(req, "password");
  // Missing fields get 400, while a wrong user or password gets 200 with an error element, so the
  // client can tell a malformed request from a refused sign-in.
  if (user.empty() || password.empty()) {
    Reply(res, 400,
          "<user_login>error</user_login><message>user and password are required</message>", kXml);
    return;
  }
  auto record = CheckSignIn(m_db, user, password);
  if (!record) {
    Reply(res, 200, "<user_login>error</user_login>", kXml);
    return;
  }
  Reply(res, 200, "<user_login>ok</user_login><user_type>" + record->type + "</user_type>", kXml);
}

void Service::HandleLesson(const httplib::Request& req, httplib::Response& res) {
  const std::string user = Param(req, "user");
  const std::string password = Param(req, "password");
  const std::string lessonId = Param(req, "lesson_id");
  const std::string lessonDir = Param(req, "lesson_dir");
  if (user.empty() || password.empty() || lessonId.empty() || lessonDir.empty()) {
    Reply(res, 400,
          "<lesson>error</lesson><message>user, password, lesson_id and lesson_dir are "
          "required</message>",
          kXml);
    return;
  }
  // Both names are checked with IsPlainName before any sign-in check or path is built; a name that
  // fails gets 400.
  if (!ContentFolder::IsPlainName(lessonId) || !ContentFolder::IsPlainName(lessonDir)) {
    Reply(res, 400, "<lesson>error</lesson><message>bad lesson name</message>", kXml);
    return;
  }
  // Credentials are checked before the lesson is looked up, so without them every request gets 403
  // whether or not the lesson exists.
  if (!CheckSignIn(m_db, user, password)) {
    Reply(res, 403, "<lesson>error</lesson><message>wrong user or password</message>", kXml);
    return;
  }
  // Looking the file up first gives a missing lesson an XML 404 instead of the plain-text one
  // HandleFile answers; this is the only call that passes pageListAllowed as true.
  auto pages = m_content.Resolve("/lesson/" + lessonDir + "/" + lessonId + "/pages.xml");
  if (!pages) {
    Reply(res, 404, "<lesson>error</lesson><message>no such lesson</message>", kXml);
    return;
  }
  HandleFile("/lesson/" + lessonDir + "/" + lessonId + "/pages.xml", req, res, true);
}

void Service::HandleSuggestion(const httplib::Request& req, httplib::Response& res) {
  const std::string user = Param(req, "user");
  const std::string password = Param(req, "password");
  const std::string type = Param(req, "type");
  const std::string content = Param(req, "content");
  // The type must be one to three decimal digits; the content length is checked next, before the
  // database is touched.
  if (user.empty() || password.empty() || content.empty() || !IsDecimal(type, 3)) {
    Reply(res, 400,
          "<save_static>error</save_static><message>user, password, a numeric type and content "
          "are required</message>",
          kXml);
    return;
  }
  if (content.size() > kMaxSuggestionBytes) {
    Reply(res, 413, "<save_static>error</save_static><message>content too long</message>", kXml);
    return;
  }
  // A failed sign-in gets 200 with an error element, as in HandleSignIn.
  if (!CheckSignIn(m_db, user, password)) {
    Reply(res, 200, "<save_static>error</save_static>", kXml);
    return;
  }
  if (!m_db.AddSuggestion(user, type, content)) {
    Reply(res, 500, "<save_static>error</save_static><message>cannot store</message>", kXml);
    return;
  }
  Reply(res, 200, "<save_static>ok</save_static>", kXml);
}

void Service::HandleRegistration(const httplib::Request& req, httplib::Response& res) {
  const char* kHtml = "text/html; charset=utf-8";
  // Only the name is trimmed; the password is used exactly as typed, spaces included.
  const std::string nameUtf8 = Trim(Param(req, "user"));
  const std::string password = Param(req, "password");
  const std::string again = Param(req, "password2");

  auto refuse = [&](int status, const char* message) {
    Reply(res, status, RegistrationPage(message, true, nameUtf8), kHtml);
  };
  if (nameUtf8.empty()) return refuse(400, "请填写用户名称。");
  if (password.empty()) return refuse(400, "请填写密码。");
  // The confirmation is compared only when the form sent it, so a request with just user and
  // password can still register.
  if (req.has_param("password2") && password != again) {
    return refuse(400, "两次输入的密码不一致，请重新输入。");
  }
  // The name must convert without loss; the password is converted without that check, as the
  // comment below explains.
  auto name = FormToCp936(nameUtf8);
  if (!name) return refuse(400, "用户名称中有无法使用的字符，请换一个名称。");

  // The client sends the password as code page 936 bytes; a character that
  // code page lacks reaches the server as "?" there as well.
  switch (RegisterUser(m_db, *name, FromUtf8(password).str(), "")) {
    case RegisterResult::Added:
      Reply(res, 200,
            RegistrationPage("注册成功！用户“" + nameUtf8 + "”现在可以在程序中登录了。", false, ""),
            kHtml);
      return;
    case RegisterResult::Taken:
      return refuse(409, "这个用户名称已经有人使用了，请换一个。");
    case RegisterResult::EmptyName:
      return refuse(400, "请填写用户名称。");
    case RegisterResult::EmptyPassword:
      return refuse(400, "请填写密码。");
    case RegisterResult::NameTooLong:
      return refuse(400, "用户名称太长了（最多16个汉字或32个字母）。");
    case RegisterResult::PasswordTooLong:
      return refuse(400, "密码太长了（最多64个字符）。");
    case RegisterResult::BadName:
      return refuse(400, "用户名称中有无法使用的字符，请换一个名称。");
    // Failed breaks out so the 500 after the switch answers it, as it would any value the switch
    // does not list.
    case RegisterResult::Failed:
      break;
  }
  refuse(500, "服务器暂时无法保存，请稍后再试。");
}

void Service::HandleFile(const std::string& path, const httplib::Request& req,
                         httplib::Response& res, bool pageListAllowed) {
  auto file = m_content.Resolve(path);
  // Dropping the page list here gives a direct request for it the same 404 as a missing file.
  if (file && !pageListAllowed && IsPageList(*file)) file.reset();
  auto stream = file ? std::make_shared<std::ifstream>(*file, std::ios::binary) : nullptr;
  // The open stream's file is the one described: a file replaced after
  // this still goes out as the version its headers name.
  struct stat st {};
  // A failed open and a failed stat both end in 404; the stat is taken after opening, and the
  // stream is what the provider reads.
  if (!stream || !*stream || ::stat(file->c_str(), &st) != 0) {
    Reply(res, 404, "not found", "text/plain");
    return;
  }
  // Size, inode and modification time from that stat give the validators set below, so the headers
  // describe the file as it was opened.
  const FileVersion version = FileVersion::Of(static_cast<uint64_t>(st.st_size),
                                              static_cast<uint64_t>(st.st_ino), st.st_mtim);
  const std::string type = ContentFolder::ContentType(*file);
  res.set_header("ETag", version.etag);
  res.set_header("Last-Modified", version.lastModified);
  res.set_header("Accept-Ranges", "bytes");
  if (type == "application/x-shockwave-flash") {
    // A movie may load further files relative to its own address; the
    // player page that runs it has another origin, so movies allow every
    // origin. Caches may keep a movie for an hour and then ask again with
    // its validators, which costs a 304 when nothing changed.
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Cache-Control", "public, max-age=3600");
  }

  // The request's conditions and ranges are copied into a FileRequest before ranges is cleared
  // below.
  FileRequest request{req.get_header_value("If-None-Match"),
                      req.get_header_value("If-Modified-Since"),
                      req.get_header_value("If-Range"),
                      {req.ranges.begin(), req.ranges.end()}};
  const FileAnswer answer = AnswerFileRequest(version, request);
  // httplib cuts a content provider's body to the request's ranges and
  // writes Content-Range for a 206; the range it is given is the one
  // checked here, and none at all for every other answer.
  auto& ranges = const_cast<httplib::Request&>(req).ranges;
  ranges.clear();
  switch (answer.kind) {
    case FileAnswer::Kind::NotModified:
      res.status = 304;
      return;
    case FileAnswer::Kind::Unsatisfiable:
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(version.size));
      return;
    case FileAnswer::Kind::Part:
      res.status = 206;
      // Exactly one inclusive range is handed to httplib, e.g. first 0 and last 499 send the first
      // 500 bytes of the file.
      ranges.emplace_back(static_cast<ssize_t>(answer.first), static_cast<ssize_t>(answer.last));
      break;
    case FileAnswer::Kind::Whole:
      res.status = 200;
      break;
  }
  // The declared length is the whole file, and httplib asks the provider only for offsets inside
  // the range kept above; the lambda holds the shared_ptr, so the stream stays open until the
  // reply is written.
  res.set_content_provider(static_cast<size_t>(version.size), type,
                           [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                             std::vector<char> buffer(std::min(length, kFileChunk));
                             stream->seekg(static_cast<std::streamoff>(offset));
                             stream->read(buffer.data(),
                                          static_cast<std::streamsize>(buffer.size()));
                             std::streamsize got = stream->gcount();
                             // When no bytes can be read, returning false makes httplib stop
                             // writing the reply.
                             if (got <= 0) return false;
                             return sink.write(buffer.data(), static_cast<size_t>(got));
                           });
}

}  // namespace zorva::server
