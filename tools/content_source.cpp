/*
 * Supplies the checker's two content sources: one sends the client's service requests to a server
 * base, the other reads the same content from a folder on disk. Both turn each answer into a
 * Fetched. Its ok is true only for non-empty bytes; otherwise bytes stay empty and failure holds a
 * short reason. The folder source checks every dir, page and file name with IsPlainFileName or
 * IsPlainRelativePath before it builds a path. The two factories at the end hand either source out
 * behind ContentSource.
 */
#include "tools/content_source.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/file_name.h"
#include "net/service_requests.h"
#include "net/transfer.h"

namespace zorva::tool {

namespace {

namespace fs = std::filesystem;

// The bytes of a GET of url, or why there are none: a missing file, a
// refusal, or a server that cannot be reached (with the transfer's reason,
// a failed certificate check among them).
Fetched FromServer(const Text& url, bool binary) {
  const HttpResult reply = FetchReply(url);
  Fetched f;
  // A movie keeps the reply's bytes as they arrived; text replies go through BodyAsText first.
  f.bytes = binary ? reply.body : BodyAsText(reply.body).str();
  // A 200 reply with no body is still a failure, reported as "empty" below.
  f.ok = reply.Ok() && !f.bytes.empty();
  if (f.ok) return f;
  // Cleared so that a failure never carries a partial body along with its reason.
  f.bytes.clear();
  // A transfer error is reported first, whatever status came with it; then 404, an empty 200, and
  // any other status.
  if (!reply.error.empty()) {
    f.failure = "no reply: " + reply.error;
  } else if (reply.status == 404) {
    f.failure = "missing (404)";
  } else if (reply.status == 200) {
    f.failure = "empty";
  } else {
    f.failure = "unreadable (HTTP status " + std::to_string(reply.status) + ")";
  }
  return f;
}

class ServerSource : public ContentSource {
 public:
  ServerSource(const Text& base, const Text& user, const Text& password)
      : m_base(base), m_user(user), m_password(password) {}

  std::string Describe() const override { return m_base.str(); }
  Fetched Catalogue() override { return FromServer(requests::Catalogue(m_base), false); }
  std::string CatalogueFile() const override { return "lesson_list.xml"; }

  // Lesson requests need a user, so a source made without one never asks for page lists.
  bool CanReadPageLists() const override { return !m_user.IsEmpty(); }
  Fetched PageList(const Text& dir) override {
    Fetched f = FromServer(requests::Lesson(m_base, m_user, m_password, dir), false);
    // This matches FromServer's exact wording for a 403, so changing that text there stops this
    // rewording.
    if (f.failure == "unreadable (HTTP status 403)")
      f.failure = "refused (403): wrong user or password";
    return f;
  }
  std::string PageListFile(const Text& dir) const override { return "page list of " + dir.str(); }
  Fetched Movie(const Text& dir, const Text& page) override {
    return FromServer(requests::LessonPage(m_base, dir, page), true);
  }
  Fetched ItemVersion(const Text& versionFile) override {
    return FromServer(requests::ItemVersion(m_base, versionFile), false);
  }
  Fetched ItemJob(const Text& jobFile) override {
    return FromServer(m_base + requests::JobPath(jobFile), false);
  }

 private:
  Text m_base, m_user, m_password;
};

class FolderSource : public ContentSource {
 public:
  explicit FolderSource(std::string folder) : m_folder(std::move(folder)) {}

  std::string Describe() const override { return m_folder; }
  Fetched Catalogue() override { return Read("lesson/lesson_list.xml"); }
  std::string CatalogueFile() const override { return "lesson/lesson_list.xml"; }

  bool CanReadPageLists() const override { return true; }
  Fetched PageList(const Text& dir) override {
    // dir must be a single name; a page below it may be a relative path with folders, checked
    // separately in Movie.
    if (!IsPlainFileName(dir.view())) return Refused();
    return Read(PageListFile(dir));
  }
  std::string PageListFile(const Text& dir) const override {
    return "lesson/" + dir.str() + "/0010/pages.xml";
  }
  Fetched Movie(const Text& dir, const Text& page) override {
    if (!IsPlainFileName(dir.view()) || !IsPlainRelativePath(page.view())) return Refused();
    return Read("lesson/" + dir.str() + "/0010/" + page.str());
  }
  Fetched ItemVersion(const Text& versionFile) override {
    if (!IsPlainFileName(versionFile.view())) return Refused();
    return Read(versionFile.str());
  }
  Fetched ItemJob(const Text& jobFile) override {
    if (!IsPlainFileName(jobFile.view())) return Refused();
    return Read("dl/" + jobFile.str());
  }

 private:
  static Fetched Refused() {
    // Fields in Fetched's order: ok, bytes, failure.
    return {false, {}, "not a plain name: it would lead out of its folder"};
  }

  Fetched Read(const std::string& relative) const {
    Fetched f;
    const fs::path path = fs::path(m_folder) / relative;
    std::error_code ec;
    // The error_code overloads keep filesystem errors from throwing; an exists that fails counts
    // as missing.
    if (!fs::exists(path, ec)) {
      f.failure = "missing (" + relative + ")";
      return f;
    }
    if (fs::is_directory(path, ec)) {
      f.failure = "unreadable: " + relative + " is a folder";
      return f;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // errno still holds the failed open's reason here.
      f.failure = "unreadable: " + relative + ": " + std::strerror(errno);
      return f;
    }
    // Reads the whole file; an empty file counts as a failure, like an empty server reply.
    f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    f.ok = !f.bytes.empty();
    if (!f.ok) f.failure = "empty (" + relative + ")";
    return f;
  }

  std::string m_folder;
};

}  // namespace

std::unique_ptr<ContentSource> MakeServerSource(const Text& base, const Text& user,
                                                const Text& password) {
  return std::make_unique<ServerSource>(base, user, password);
}

std::unique_ptr<ContentSource> MakeFolderSource(const std::string& folder) {
  return std::make_unique<FolderSource>(folder);
}

}  // namespace zorva::tool
