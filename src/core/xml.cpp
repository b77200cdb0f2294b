#include "core/xml.h"

#include <cstdio>
#include <string>

#include "core/pending_file.h"

namespace zorva {

namespace {

// The bytes strictly between the first double quote at or after from and
// the next one. Without an opening quote there is no value (empty); without
// a closing quote the value is empty as well.
Text QuotedAfter(const Text& openingTag, int from) {
  int q1 = openingTag.Find('"', from);
  if (q1 < 0) return Text();
  int q2 = openingTag.Find('"', q1 + 1);
  if (q2 < 0) return Text();
  return openingTag.Mid(q1 + 1, q2 - q1 - 1);
}

// Comments go before every lookup. After each removal the search starts
// again from the beginning: the removal may join bytes into a new "<!--" or
// change which bytes start a two-byte character.
Text WithoutComments(Text work) {
  for (;;) {
    int open = work.Find("<!--");
    if (open < 0) return work;
    // From the "<!--" itself, so "<!-->" is already a whole comment.
    int close = work.Find("-->", open);
    if (close < 0) return work.Left(open);
    work = work.Left(open) + work.Mid(close + 3);
  }
}

Text ContentOfFirst(const Text& work, const Text& tag, int s) {
  int close = work.Find(("</" + tag + ">").view(), s);
  int slash = work.Find("/>", s);
  if (close < 0 || (slash >= 0 && slash < close)) return Text();
  // A closing tag whose ">" is the second byte of a two-byte character can
  // leave no ">" to end the opening tag; there is no content then.
  int gt = work.Find('>', s);
  if (gt < 0) return Text();
  return work.Mid(gt + 1, close - gt - 1);
}

Text FindRecord(const Text& work, const Text& tag, const Text& attribute, const Text& value,
                const Text& resultAttribute) {
  const Text open = "<" + tag;
  const Text closing = "</" + tag + ">";
  int pos = 0;
  for (;;) {
    int s = work.Find(open.view(), pos);
    if (s < 0) return Text();
    int slash = work.Find("/>", s);
    int close = work.Find(closing.view(), s);
    Text openingTag;
    Text content;
    int next;
    if (close >= 0) {
      int gt = work.Find('>', s);
      if (gt < 0) return Text();
      openingTag = work.Mid(s, gt - s);
      content = work.Mid(gt + 1, close - gt - 1);
      next = gt;
    } else if (slash >= 0) {
      openingTag = work.Mid(s, slash - s);
      next = slash;
    } else {
      return Text();
    }
    // A plain substring: it may match inside the element name or another
    // attribute. The first candidate without it ends the search.
    int a = openingTag.Find(attribute.view());
    if (a < 0) return Text();
    if (QuotedAfter(openingTag, a) == value) {
      if (resultAttribute.IsEmpty()) return content;
      int r = openingTag.Find(resultAttribute.view());
      if (r < 0) return Text();
      return QuotedAfter(openingTag, r);
    }
    // From inside the element just examined, so nested elements with the
    // same tag are examined in document order too.
    pos = next;
  }
}

}  // namespace

Text ReadTextFile(const Text& path, StatusWindow* status) {
  auto fail = [&] {
    if (status) status->SetText("error reading file:" + path);
    return Text();
  };
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail();
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  bool failed = std::ferror(file) != 0;  // a directory opens but cannot be read
  std::fclose(file);
  if (failed) return fail();

  // Line by line, as a text-mode reader sees the file: carriage return + line
  // feed ends a line like a line feed alone, and every line, the last one
  // included, gets one line feed. A line is taken up to its first NUL, as
  // reading it into a string buffer would.
  Text text;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    size_t lineEnd = end;
    if (lf != std::string::npos && lineEnd > start && bytes[lineEnd - 1] == '\r') --lineEnd;
    text.Append(std::string_view(bytes).substr(start, lineEnd - start));
    text.Append("\n");
    start = lf == std::string::npos ? bytes.size() : lf + 1;
  }
  return text;
}

bool SaveTextFile(const Text& path, const Text& content, StatusWindow* status) {
  auto fail = [&] {
    if (status) status->SetText("error in saving file" + path);
    return false;
  };
  if (path.IsEmpty()) return fail();

  std::string onDisk;
  onDisk.reserve(content.view().size() + content.view().size() / 16);
  for (char c : content.view()) {
    if (c == '\n') onDisk += '\r';
    onDisk += c;
  }

  return WriteFileWhole(path.str(), onDisk, PendingFile::Mode::AsCreated()) || fail();
}

Text GetXmlValue(const Text& document, const Text& tag, const Text& attribute, const Text& value,
                 const Text& resultAttribute) {
  if (document.IsEmpty()) return Text();
  const Text work = WithoutComments(document);
  int s = work.Find(("<" + tag).view());
  if (s < 0) return Text();
  if (attribute.IsEmpty()) return ContentOfFirst(work, tag, s);
  return FindRecord(work, tag, attribute, value, resultAttribute);
}

Text ReadXmlValue(const Text& path, const Text& tag, const Text& attribute, const Text& value,
                  const Text& resultAttribute) {
  return GetXmlValue(ReadTextFile(path), tag, attribute, value, resultAttribute);
}

}  // namespace zorva
