#include "updater/catalogue_title.h"

#include <string_view>

#include "core/cp936.h"
#include "core/program_item.h"
#include "net/http_request.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "updater/shown_text.h"

namespace zorva {

namespace {

// The catalogue's text, fetched as FetchText fetches it but with a deadline
// of its own.
Text FetchCatalogue(const Text& base) {
  HttpRequest request;
  request.url = requests::Catalogue(base).str();
  request.accept = "text/*";
  request.maxBody = kFetchTextLimit;
  request.deadlineMs = kCatalogueTitleDeadlineMs;
  return BodyAsText(PerformRequest(request).body);
}

}  // namespace

std::string ItemProgram(const UpdateJob& job) {
  std::string found;
  for (const JobFile& file : job.files) {
    if (file.local == job.versionFile) continue;
    const std::optional<ProgramItemFiles> names = ProgramItemNames(file.local);
    if (!names || !(names->versionFile == job.versionFile)) continue;
    if (file.executable) return file.local.str();
    if (found.empty()) found = file.local.str();
  }
  return found;
}

std::string CatalogueTitle(const Text& base, const std::string& program) {
  if (base.IsEmpty() || program.empty()) return {};
  const Text catalogue = FetchCatalogue(base);
  // The lesson element that names the program: <lesson ... title="..."
  // ... file_name="shuzi.exe"/>. (The client's lookup would take the
  // title of the lesson list around it.)
  const std::string_view text = catalogue.view();
  const size_t at = text.find("file_name=\"" + program + "\"");
  const size_t open = at == std::string_view::npos ? at : text.rfind('<', at);
  if (open == std::string_view::npos || !text.substr(open).starts_with("<lesson ")) return {};
  const std::string_view tag = text.substr(open, text.find('>', at) - open);
  const size_t start = tag.find(" title=\"");
  if (start == std::string_view::npos) return {};
  const std::string_view rest = tag.substr(start + 8);
  const Text title(std::string(rest.substr(0, rest.find('"'))));
  return title.IsEmpty() ? std::string() : ShownShort(ToUtf8(title), 120);
}

}  // namespace zorva
