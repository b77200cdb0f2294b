/*
 * Checks a lesson catalogue the way the client reads it, then checks everything the catalogue
 * points to. The catalogue is fed through the client's own builder into a RecordingView, which
 * records the tree the user would see. It is also scanned for elements with their line numbers,
 * and the two results are matched so that findings can name a line. Each entry row is then
 * checked: lessons through their page lists and movies, and other items through their version and
 * updater job files. All results go into one CheckReport, which the Checker fills through the
 * reference it holds.
 */
#include "tools/catalogue_check.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "core/conversions.h"
#include "core/cp936.h"
#include "core/version_number.h"
#include "core/xml.h"
#include "lessons/catalogue.h"
#include "lessons/catalogue_rules.h"
#include "lessons/page_table.h"
#include "movie/swf_movie.h"
#include "tools/content_source.h"
#include "updater/update_job.h"

namespace zorva::tool {

namespace {

using Severity = Finding::Severity;

// Records the tree the client's catalogue builder makes.
class RecordingView : public CatalogueView {
 public:
  explicit RecordingView(std::vector<ShownItem>& roots) : m_roots(roots) {}
  void SetTitle(const Text&) override {}
  void DeleteAllTreeItems() override { m_roots.clear(); }
  void AddLevel1Item(const Text& text) override { m_roots.push_back({text, -1, 0, {}}); }
  // A second-level item that comes before any first-level item has no parent to hang on and is
  // dropped.
  void AddLevel2Item(const Text& text) override {
    if (!m_roots.empty()) m_roots.back().children.push_back({text, -1, 0, {}});
  }
  // Only third-level items carry an entry row; items of the upper levels keep row -1, which
  // LinesOfRows skips.
  void AddLevel3Item(const Text& text, int row) override {
    if (m_roots.empty() || m_roots.back().children.empty()) return;
    m_roots.back().children.back().children.push_back({text, row, 0, {}});
  }

 private:
  std::vector<ShownItem>& m_roots;
};

std::string Utf8(const Text& text) { return ToUtf8(text); }
std::string Quoted(const Text& text) { return "\"" + Utf8(text) + "\""; }

// The scanner's view of what the client shows, with line numbers: each
// level's taken elements, and their children.
struct ScannedItem {
  // An index into the scanned document's elements, not a line number; the line is read from that
  // element.
  int element;
  std::vector<ScannedItem> children;
};

// Returns indices in document order, which is the order the level's items are paired with the
// shown tree; each call walks every element once.
std::vector<int> ChildrenOf(const ScannedDocument& doc, const char* tag, int parent) {
  std::vector<int> level;
  for (int i = 0; i < static_cast<int>(doc.elements.size()); ++i)
    if (doc.elements[i].tag == tag && doc.elements[i].parent == parent) level.push_back(i);
  return level;
}

// Walks sort_list, then lesson_list, then lesson, three levels deep, starting from the elements
// with no parent (-1). Only the elements AnalyseLevel takes are descended into, so children of a
// refused element are never analysed or reported.
std::vector<ScannedItem> AnalyseCatalogue(const ScannedDocument& doc, const std::string& file,
                                          std::vector<Finding>& findings) {
  static const char* const kTags[] = {"sort_list", "lesson_list", "lesson"};
  static const char* const kNouns[] = {"subject", "list", "lesson"};
  std::function<std::vector<ScannedItem>(int, int)> level = [&](int depth, int parent) {
    std::vector<ScannedItem> items;
    const LevelRule rule{"title", 0, kNouns[depth]};
    for (int index :
         AnalyseLevel(doc, ChildrenOf(doc, kTags[depth], parent), rule, file, findings)) {
      items.push_back({index, depth < 2 ? level(depth + 1, index) : std::vector<ScannedItem>{}});
    }
    return items;
  };
  return level(0, -1);
}

// Copies line numbers onto the client's tree where both agree on the text.
void AttachLines(std::vector<ShownItem>& shown, const std::vector<ScannedItem>& scanned,
                 const ScannedDocument& doc, int depth) {
  for (size_t i = 0; i < shown.size() && i < scanned.size(); ++i) {
    const ScannedElement& e = doc.elements[scanned[i].element];
    // Items of the first two levels show their title with a dot appended, so a sort_list titled
    // "数学" is expected as "数学." while a lesson shows its title alone.
    const Text expected = depth < 2 ? e.Attribute("title") + "." : e.Attribute("title");
    if (shown[i].text != expected) return;
    shown[i].line = e.line;
    AttachLines(shown[i].children, scanned[i].children, doc, depth + 1);
  }
}

// Maps each entry row that appears in the tree to its line; rows missing from the tree get no key
// here.
void LinesOfRows(const std::vector<ShownItem>& items, std::map<int, int>& lines) {
  for (const ShownItem& item : items) {
    if (item.row >= 0) lines[item.row] = item.line;
    LinesOfRows(item.children, lines);
  }
}

class Checker {
 public:
  Checker(ContentSource& source, CheckReport& report) : m_source(source), m_report(report) {}

  // Order matters. The tree must exist before lines are attached, and the row lines must exist
  // before the duplicate and program-item checks read m_rowLines.
  void Run() {
    m_report.source = m_source.Describe();
    const Fetched catalogue = m_source.Catalogue();
    const std::string file = m_source.CatalogueFile();
    m_report.catalogueRead = catalogue.ok;
    if (!catalogue.ok) {
      Add(Severity::Error, file, 0,
          "no catalogue: " + catalogue.failure + "; the tree stays empty");
      return;
    }
    const Text text(catalogue.bytes);
    RecordingView view(m_report.tree);
    BuildCatalogue(text, view, m_report.entries);

    // The scanner sees the same three tags the client builds from, including commented-out and
    // unclosed ones, which the client's builder skips or nests differently.
    const ScannedDocument doc = ScanElements(text, {"sort_list", "lesson_list", "lesson"});
    for (const ScannedElement& e : doc.commented)
      Add(Severity::Warning, file, e.line,
          "<" + e.tag.str() + "> " + Quoted(e.Attribute("title")) +
              " stands inside a comment: the client never sees it");
    for (const ScannedElement& e : doc.elements)
      if (e.tag != "lesson" && !e.closed)
        Add(Severity::Warning, file, e.line,
            "<" + e.tag.str() + "> " + Quoted(e.Attribute("title")) +
                " has no closing tag: the client does not take the elements inside it as its own");
    const std::vector<ScannedItem> scanned = AnalyseCatalogue(doc, file, m_report.findings);
    AttachLines(m_report.tree, scanned, doc, 0);
    LinesOfRows(m_report.tree, m_rowLines);

    if (m_report.tree.empty())
      Add(Severity::Error, file, 0, "the catalogue shows no items: the tree stays empty");
    CheckDuplicateTitles(file);
    // The catalogue's own findings in the file's order, before the lessons'.
    std::stable_sort(m_report.findings.begin(), m_report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });

    // When page lists cannot be read, lesson rows are skipped entirely; program items are checked
    // either way.
    m_report.lessonsChecked = m_source.CanReadPageLists();
    const EntryTable& entries = m_report.entries;
    for (int row = 0; row < entries.Count(); ++row) {
      if (entries.Row(row).type == "lesson") {
        if (m_report.lessonsChecked) CheckLesson(row);
      } else {
        CheckProgramItem(row);
      }
    }
  }

 private:
  void Add(Severity severity, std::string file, int line, std::string message) {
    m_report.findings.push_back({severity, std::move(file), line, std::move(message)});
  }

  std::string RowName(int row) const {
    return "row " + std::to_string(row) + " " + Quoted(m_report.entries.Row(row).title);
  }

  // The client plays each tree item by its own row, so a repeated title
  // plays the right entry; but two items alike in the tree may still leave
  // a user unsure which is which.
  void CheckDuplicateTitles(const std::string& file) {
    const EntryTable& entries = m_report.entries;
    for (int row = 0; row < entries.Count(); ++row) {
      const int first = entries.FindTitle(entries.Row(row).title);
      if (first == row) continue;
      Add(Severity::Warning, file, m_rowLines[row],
          RowName(row) + " has the title of row " + std::to_string(first) +
              ": each plays its own entry, but the tree shows two items alike");
    }
  }

  void CheckLesson(int row) {
    const CatalogueEntry& entry = m_report.entries.Row(row);
    CheckedLesson lesson;
    lesson.row = row;
    const std::string file = m_source.PageListFile(entry.dir);
    const Fetched reply = m_source.PageList(entry.dir);
    if (!reply.ok) {
      Add(Severity::Error, file, 0, RowName(row) + ": no page list: " + reply.failure);
      // A lesson whose page list fails is still recorded, with pageListRead false and no pages, so
      // the report keeps one lesson per checked row.
      m_report.lessons.push_back(std::move(lesson));
      return;
    }
    lesson.pageListRead = true;
    const Text text(reply.bytes);
    // The pages exactly as the client reads them.
    const PageTable pages = ReadPageList(text);
    for (int i = 0; i < pages.Count(); ++i)
      lesson.pages.push_back({pages.Row(i).name, pages.Row(i).delay, 0});
    const ScannedDocument doc = ScanElements(text, {"file"});
    std::vector<Finding> found;
    const std::vector<int> taken =
        AnalyseLevel(doc, ChildrenOf(doc, "file", -1), {"name", kMaxPageGaps, "page"}, file, found);
    for (Finding& f : found) {
      f.message = RowName(row) + ": " + f.message;
      m_report.findings.push_back(std::move(f));
    }
    if (taken.size() == lesson.pages.size())
      for (size_t i = 0; i < taken.size(); ++i) lesson.pages[i].line = doc.elements[taken[i]].line;
    if (lesson.pages.empty())
      Add(Severity::Error, file, 0,
          RowName(row) + ": the page list holds no pages: the lesson ends at once");

    for (size_t i = 0; i < lesson.pages.size(); ++i)
      CheckPage(row, file, i, lesson.pages[i], taken, doc);
    m_report.lessons.push_back(std::move(lesson));
  }

  void CheckPage(int row, const std::string& file, size_t index, const CheckedPage& page,
                 const std::vector<int>& taken, const ScannedDocument& doc) {
    const CatalogueEntry& entry = m_report.entries.Row(row);
    const std::string what =
        RowName(row) + ": page " + std::to_string(index + 1) + " " + Quoted(page.name);
    // Pages past the scanned count have no written name to compare, so this check is skipped for
    // them.
    if (index < taken.size()) {
      const Text written = doc.elements[taken[index]].Attribute("name");
      if (written.Find(".html") >= 0)
        Add(Severity::Warning, file, page.line,
            what + " is written " + Quoted(written) + ": the client plays it as the movie " +
                Quoted(page.name));
    }
    const bool advert = IsAdvertisementPage(page.name);
    // An empty delay is not checked; only a written value that converts below zero is reported,
    // and it is an error only on an advertisement page.
    if (!page.delay.IsEmpty() && TextToInt(page.delay) < 0) {
      if (advert)
        Add(Severity::Error, file, page.line,
            what +
                " is an advertisement page with a negative delay: neither the delay nor the page "
                "buttons ever move the lesson on");
      else
        Add(Severity::Warning, file, page.line,
            what +
                " has a negative delay: it stays until 下一页 or 上一页 is pressed; nothing else "
                "moves the lesson on");
    }

    // A missing or unreadable movie stops the page's checks here, so the ActionScript 3 check runs
    // only on movies that parse.
    const Fetched movie = m_source.Movie(entry.dir, page.name);
    if (!movie.ok) {
      Add(Severity::Error, file, page.line, what + ": movie " + movie.failure);
      return;
    }
    const std::optional<SwfMovie> swf = ReadSwfMovie(movie.bytes);
    if (!swf) {
      Add(Severity::Error, file, page.line, what + ": malformed movie: the player cannot read it");
      return;
    }
    if (swf->actionScript3)
      Add(Severity::Warning, file, page.line,
          what +
              " is an ActionScript 3 movie: it reports no frames to the player, so the page "
              "ends by its delay rule as if it were over");
  }

  void CheckProgramItem(int row) {
    const CatalogueEntry& entry = m_report.entries.Row(row);
    const std::string file = m_source.CatalogueFile();
    const int line = m_rowLines[row];
    const std::string what = RowName(row) + " (type " + Quoted(entry.type) + ")";
    const Text& x = entry.fileName;
    const std::optional<ProgramItemFiles> files = ProgramItemNames(x);
    // An empty result from ProgramItemNames means the name was refused outright; an empty base
    // name is caught separately below so the message can show the version file name it would give.
    if (!files) {
      Add(Severity::Error, file, line,
          what + ": file_name " + Quoted(x) +
              " is not a plain file name: the client will not start it");
      return;
    }
    if (files->baseName.IsEmpty()) {
      Add(Severity::Error, file, line,
          what + ": file_name " + Quoted(x) +
              " has no base name before its extension: its version file would be " +
              Quoted(files->versionFile));
      return;
    }
    const Fetched version = m_source.ItemVersion(files->versionFile);
    if (!version.ok)
      Add(Severity::Error, file, line,
          what + ": no version file " + Quoted(files->versionFile) + ": " + version.failure);
    else if (GetXmlValue(Text(version.bytes), "version", "", "", "").IsEmpty())
      Add(Severity::Error, file, line,
          what + ": the version file " + Quoted(files->versionFile) +
              " holds no <version> element");
    // The job is fetched even when the version file failed, so both missing files are reported for
    // one item.
    const Fetched job = m_source.ItemJob(files->jobFile);
    if (!job.ok)
      Add(Severity::Error, file, line,
          what + ": no updater job file " + Quoted("dl/" + files->jobFile) + ": " + job.failure);
    else
      CheckItemJob(what, line, *files, version, job);
  }

  // The client offers an item's update when the server's version file names
  // a newer version than the installed one, and the updater applies the
  // item's job only when the version the job installs is newer: the two must
  // name the same version, or every "播放" offers an update the updater
  // refuses.
  void CheckItemJob(const std::string& what, int line, const ProgramItemFiles& files,
                    const Fetched& version, const Fetched& job) {
    const std::string file = m_source.CatalogueFile();
    const std::string jobName = Quoted("dl/" + files.jobFile);
    std::string_view body = job.bytes;
    // A signed job is checked on its signed part; a job with no recognisable signature is read
    // whole.
    if (const std::optional<std::string_view> signedPart = SignedPart(body, nullptr))
      body = *signedPart;
    const JobReadResult read = ReadJobBody(body);
    if (!read.job) {
      Add(Severity::Warning, file, line,
          what + ": the job " + jobName + " does not read as an update job (" + read.error +
              "): the updater refuses it");
      return;
    }
    const UpdateJob& j = *read.job;
    if (j.versionFile != files.versionFile) {
      Add(Severity::Warning, file, line,
          what + ": the job " + jobName + " installs the version file " + Quoted(j.versionFile) +
              ", not " + Quoted(files.versionFile) + ": the item still looks missing or old");
      return;
    }
    // The version comparison needs a readable version file with a value; its absence has already
    // been reported by CheckProgramItem.
    if (!version.ok) return;
    const Text published = GetXmlValue(Text(version.bytes), "version", "", "", "");
    if (published.IsEmpty()) return;
    const std::string disagree = what + ": the version file " + Quoted(files.versionFile) +
                                 " says " + Utf8(published) + ", but its job " + jobName +
                                 " installs " + Utf8(j.version);
    // Equal versions give no finding. Only a published version newer than the job's, or a job
    // version newer than the published one, is warned about, each with its own consequence.
    if (IsNewerVersion(published, j.version))
      Add(Severity::Warning, file, line,
          disagree +
              ": every \"播放\" offers the update and the updater refuses it as not newer; "
              "publish a job made with make-job --version " +
              Utf8(published) + " first");
    else if (IsNewerVersion(j.version, published))
      Add(Severity::Warning, file, line,
          disagree + ": the client offers no update until the version file says " +
              Utf8(j.version));
  }

  ContentSource& m_source;
  CheckReport& m_report;
  std::map<int, int> m_rowLines;
};

}  // namespace

int CheckReport::Count(Finding::Severity severity) const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                        [&](const Finding& f) { return f.severity == severity; }));
}

// The Checker writes into report through a reference and is gone before report is returned.
CheckReport CheckCatalogue(ContentSource& source) {
  CheckReport report;
  Checker(source, report).Run();
  return report;
}

}  // namespace zorva::tool
