/*
 * Decides by a case-insensitive name test whether a lesson page is an advertisement.
 */
#include "lessons/catalogue_rules.h"

namespace zorva {

bool IsAdvertisementPage(const Text& pageName) { return pageName.Lower().Find("_ad") >= 0; }

}  // namespace zorva
