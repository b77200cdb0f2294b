/*
 * Derives an item's file names from its catalogue file name, and builds none when that name is not
 * a plain file name.
 */
#include "core/program_item.h"

#include "core/file_name.h"

namespace zorva {

namespace {

constexpr int kExtensionLength = 4;

}  // namespace

std::optional<ProgramItemFiles> ProgramItemNames(const Text& fileName) {
  if (!IsPlainFileName(fileName.view())) return std::nullopt;
  const int length = fileName.GetLength();
  ProgramItemFiles files;
  files.program = fileName;
  // "game.exe" (8 bytes) gives base "game"; "a.ex" gives an empty base.
  files.baseName = length > kExtensionLength ? fileName.Left(length - kExtensionLength) : Text();
  files.versionFile = files.baseName + ".xml";
  files.jobFile = "download_" + files.baseName + ".xml";
  return files;
}

}  // namespace zorva
