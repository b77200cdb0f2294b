/*
 * Compares version texts as decimal numbers through TextToFloat.
 */
#include "core/version_number.h"

#include "core/conversions.h"

namespace zorva {

bool IsNewerVersion(const Text& version, const Text& than) {
  return TextToFloat(version) > TextToFloat(than);
}

}  // namespace zorva
