// The store's records (the manifest of kept lessons and the download queue)
// are read at every start from files a crash, a full disk or a hand may
// have spoilt: the readers must survive any input, and a record they accept
// must write back as text that reads as the same record.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/store_records.h"

namespace {

template <typename Read, typename Write>
void RoundTrip(std::string_view text, Read read, Write write) {
  const auto record = read(text);
  if (!record) return;
  const std::string written = write(*record);
  const auto again = read(written);
  if (!again || write(*again) != written) {
    std::fprintf(stderr, "a record read whole does not read back the same\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    RoundTrip(text, zorva::ReadQueue, zorva::WriteQueue);
  } else {
    RoundTrip(text, zorva::ReadManifest, zorva::WriteManifest);
  }
  return 0;
}
