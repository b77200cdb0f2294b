#pragma once

#include <cstdint>

#include "support/swf_writer.h"

namespace zorva::bench {

// A generated lesson page as the benchmarks play them: 3 s at 12 frames a
// second that stop on the last, on the lesson window's stage, a square
// moving over a background of the page's own colour.
inline test::SwfSpec LessonPage(int page) {
  test::SwfSpec spec;
  spec.frameRate = 12;
  spec.frames = 36;
  spec.stopFrames = {35};
  spec.width = 760;
  spec.height = 456;
  spec.background = 0x203040 + static_cast<uint32_t>(page) * 0x101010;
  return spec;
}

}  // namespace zorva::bench
