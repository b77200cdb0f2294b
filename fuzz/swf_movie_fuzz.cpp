// The movie reader must survive any input, bound its memory, and read a
// movie the same whether it arrives plain or compressed; inserting the
// probe must keep the movie readable with the same frames and stops.
//
// Input: a mode byte, then a movie file. Mode bit 0 also packs the file
// (taken as a plain movie) with zlib, bit 1 with LZMA, so the tag walk is
// explored behind both decoders and compared with the plain reading.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "movie/swf_actions.h"
#include "movie/swf_movie.h"
#include "support/swf_writer.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void CheckProbe(const zorva::SwfMovie& movie) {
  const std::string patched =
      zorva::InsertFrameActions(movie, zorva::ProbeActions(movie.version, "7"));
  const std::optional<zorva::SwfMovie> again = zorva::ReadSwfMovie(patched);
  if (!again) Fail("a movie with the probe inserted cannot be read");
  if (again->frameCount != movie.frameCount || again->stopFrames != movie.stopFrames ||
      again->frameEnds.size() != movie.frameEnds.size()) {
    Fail("the probe changed the frames or their stops");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0];
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<zorva::SwfMovie> plain = zorva::ReadSwfMovie(file);
  if (plain) {
    if (plain->bytes.size() > zorva::kSwfInflateLimit) Fail("a movie beyond the inflate limit");
    if (plain->bytes.compare(0, 3, "FWS") != 0) Fail("the read movie is not plain");
    CheckProbe(*plain);
  }
  if ((mode & 3) == 0 || file.size() < 8 || !file.starts_with("FWS")) return 0;
  const std::string packed = zorva::test::PackSwf(
      std::string(file), (mode & 1) ? zorva::test::SwfKind::Zlib : zorva::test::SwfKind::Lzma);
  const std::optional<zorva::SwfMovie> unpacked = zorva::ReadSwfMovie(packed);
  if (plain.has_value() != unpacked.has_value())
    Fail("plain and packed readings disagree on validity");
  if (plain && (plain->bytes != unpacked->bytes || plain->stopFrames != unpacked->stopFrames)) {
    Fail("plain and packed readings differ");
  }
  return 0;
}
