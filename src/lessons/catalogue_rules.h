#pragma once

#include "core/program_item.h"
#include "core/text.h"

namespace zorva {

// Whether a lesson page is an advertisement: "_ad" anywhere in its name, in
// any letter case. The page buttons do nothing on such a page.
bool IsAdvertisementPage(const Text& pageName);

// (An item's file names, ProgramItemNames, are core/program_item.h's: the
// updater names an item's program by the same rule.)

}  // namespace zorva
