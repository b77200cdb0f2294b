#pragma once

namespace zorva {

// Start-up runs much code once (the web engine's set-up above all) that the
// program then never runs again, and its pages stay mapped and counted
// against the program. This asks the kernel to reclaim the pages of the
// program's read-only file mappings (code and constant data) that no other
// process maps; whatever is still used comes back on its next touch.
// Written memory is never dropped. Returns how many mappings were advised,
// or -1 where the kernel cannot do it.
int ReleaseStartupPages();

// Releases the start-up pages once the event loop has run delayMs more (so
// that the first frames of what start-up led to are drawn first), and logs
// how many mappings were advised.
void ReleaseStartupPagesLater(int delayMs);

}  // namespace zorva
