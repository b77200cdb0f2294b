/*
 * Loads the lesson catalogue into a three-level tree and a matching entry table, keeps a copy on
 * disk for offline use, and maps a selected item back to its row. BuildCatalogue walks sort_list,
 * lesson_list and lesson elements by order number, and each level asks about the element text that
 * the level above returned.
 */
#include "lessons/catalogue.h"

#include "core/conversions.h"
#include "core/cp936.h"
#include "core/pending_file.h"
#include "core/xml.h"
#include "core/xml_index.h"
#include "net/service_requests.h"
#include "net/transfer.h"

namespace zorva {

namespace {

// Answers the builder's questions to one document (the catalogue, one
// level 1 element's text or one level 2 element's text).
class Questions {
 public:
  // With Indexed, the index is built once here, so each later Ask is a lookup. With Plain, the
  // text is kept and rescanned on every Ask.
  Questions(const Text& document, CatalogueLookup lookup) : m_lookup(lookup) {
    if (lookup == CatalogueLookup::Indexed)
      m_index.emplace(document);
    else
      m_document = document;
  }

  // The result attribute of the tag's element with that order; the element
  // text when result is empty.
  Text Ask(const char* tag, int order, const char* result) const {
    // Elements are matched by their order attribute written as decimal text.
    const Text number = IntToText(order);
    if (m_lookup == CatalogueLookup::Indexed) return m_index->Value(tag, "order", number, result);
    return GetXmlValue(m_document, tag, "order", number, result);
  }

 private:
  CatalogueLookup m_lookup;
  std::optional<XmlIndex> m_index;
  Text m_document;
};

}  // namespace

void BuildCatalogue(const Text& catalogue, CatalogueView& view, EntryTable& entries,
                    CatalogueLookup lookup) {
  const Questions level1(catalogue, lookup);
  for (int i = 1;; ++i) {
    const Text sortTitle = level1.Ask("sort_list", i, "title");
    if (sortTitle.IsEmpty()) break;
    view.AddLevel1Item(sortTitle + ".");
    const Questions level2(level1.Ask("sort_list", i, ""), lookup);
    for (int j = 1;; ++j) {
      const Text listTitle = level2.Ask("lesson_list", j, "title");
      if (listTitle.IsEmpty()) break;
      view.AddLevel2Item(listTitle + ".");
      const Questions level3(level2.Ask("lesson_list", j, ""), lookup);
      for (int k = 1;; ++k) {
        CatalogueEntry entry;
        entry.title = level3.Ask("lesson", k, "title");
        entry.dir = level3.Ask("lesson", k, "dir");
        entry.type = level3.Ask("lesson", k, "type");
        entry.fileName = level3.Ask("lesson", k, "file_name");
        // All four attributes are asked before the title check, and the first lesson without a
        // title ends its list.
        if (entry.title.IsEmpty()) break;
        // The count before appending is the new row's index: with 3 rows held, this item gets row
        // 3.
        view.AddLevel3Item(entry.title, entries.Count());
        entries.Append(std::move(entry));
      }
    }
  }
}

Text LoadCatalogue(CatalogueView& view, EntryTable& entries, const Text& baseAddress,
                   CatalogueLookup lookup) {
  view.SetTitle(FromUtf8("正在读取课程列表......"));
  // The tree and the table are emptied before the fetch, so a failed fetch leaves both empty.
  view.DeleteAllTreeItems();
  entries.Clear();
  const Text catalogue = FetchText(requests::Catalogue(baseAddress));
  BuildCatalogue(catalogue, view, entries, lookup);
  view.SetTitle(FromUtf8("主窗口"));
  return catalogue;
}

bool SaveSeenCatalogue(const std::string& path, const SeenCatalogue& seen) {
  const std::string address = seen.baseAddress.str();
  // The reader splits at the first newline, so an address holding one could not be read back. The
  // size check uses the reader's limit and counts the separating newline.
  if (address.find('\n') != std::string::npos ||
      address.size() + seen.catalogue.str().size() + 1 > kSeenCatalogueLimit)
    return false;
  return WriteFileWhole(path, address + "\n" + seen.catalogue.str(),
                        PendingFile::Mode::Exactly(0600));
}

SeenCatalogue ReadSeenCatalogue(const std::string& path) {
  const WholeFile file = ReadFileWhole(path, kSeenCatalogueLimit);
  if (!file.bytes) return {};
  const size_t end = file.bytes->find('\n');
  if (end == std::string::npos) return {};
  // The address comes before the first newline and the catalogue after it.
  return {Text(file.bytes->substr(0, end)), Text(file.bytes->substr(end + 1))};
}

SelectedItem ResolveSelectedItem(std::optional<int> selectedRow, const EntryTable& entries) {
  if (!selectedRow) {
    return {-1,
            FromUtf8("您没有选择课程或游戏等项目！请在列表中选择第三级别的项目.如果列表没有显示，"
                     "请点击“应用列表”按钮来显示列表")};
  }
  // A level 1 or 2 item carries -1 and fails here, as does any row outside the table.
  if (*selectedRow < 0 || *selectedRow >= entries.Count())
    return {-1, FromUtf8("您没有选择课程或游戏等项目！请在列表中选择第三级别的项目")};
  return {*selectedRow, {}};
}

}  // namespace zorva
