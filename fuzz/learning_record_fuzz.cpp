// The learning record reader must survive any input (a damaged or
// hand-edited file) and read back what it wrote: a record it accepts is
// written again as the same bytes and read again as the same record.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "family/learning_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto record = zorva::ParseRecord(file);
  if (!record) return 0;
  const std::string written = zorva::ComposeRecord(*record);
  const auto again = zorva::ParseRecord(written);
  if (!again || *again != *record || written != file) {
    std::fprintf(stderr, "a record read whole does not read back the same\n");
    std::abort();
  }
  return 0;
}
