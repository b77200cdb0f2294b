/*
 * Each CToolkit member forwards its arguments unchanged to the same-named free function and
 * returns its result. The object holds no state. The explicit zorva:: qualification is needed: an
 * unqualified call inside a member would find the member itself first and recurse.
 */
#include "net/toolkit.h"

#include "core/codec.h"
#include "core/conversions.h"
#include "core/pump.h"
#include "core/xml.h"
#include "net/transfer.h"

namespace zorva {

bool CToolkit::PumpMessages() { return zorva::PumpMessages(); }
void CToolkit::WaitPumping(double ms) { zorva::WaitPumping(ms); }

Text CToolkit::IntToText(int value) { return zorva::IntToText(value); }
int CToolkit::TextToInt(const Text& text) { return zorva::TextToInt(text); }
float CToolkit::TextToFloat(const Text& text) { return zorva::TextToFloat(text); }

Text CToolkit::ReadTextFile(const Text& path, StatusWindow* status) {
  return zorva::ReadTextFile(path, status);
}
void CToolkit::SaveTextFile(const Text& path, const Text& content, StatusWindow* status) {
  zorva::SaveTextFile(path, content, status);
}
Text CToolkit::GetXmlValue(const Text& document, const Text& tag, const Text& attribute,
                           const Text& value, const Text& resultAttribute) {
  return zorva::GetXmlValue(document, tag, attribute, value, resultAttribute);
}
Text CToolkit::ReadXmlValue(const Text& path, const Text& tag, const Text& attribute,
                            const Text& value, const Text& resultAttribute) {
  return zorva::ReadXmlValue(path, tag, attribute, value, resultAttribute);
}

Text CToolkit::ScrambleText(const Text& text, const Text& mode) {
  return zorva::ScrambleText(text, mode);
}
Text CToolkit::ScrambleChars(const Text& text, const Text& mode) {
  return zorva::ScrambleChars(text, mode);
}

Text CToolkit::FetchText(const Text& url) { return zorva::FetchText(url); }

// This reaches the five-argument DownloadFile, which passes no cancel flag, no size limit (0) and
// no failure record. Its result is one of the kDownload codes that Run returns.
int CToolkit::DownloadFile(const Text& base, const Text& remotePath, const Text& localDir,
                           ProgressBar* progress, StatusWindow* status) {
  return zorva::DownloadFile(base, remotePath, localDir, progress, status);
}

// Creates each missing prefix of path at every "/" after the first character, then the path
// itself. A failure shows only through status.
void CToolkit::MakeDirectories(const Text& path, StatusWindow* status) {
  zorva::MakeDirectories(path, status);
}

}  // namespace zorva
