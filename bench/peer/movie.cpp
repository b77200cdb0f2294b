// Writes the peer benchmark's movie: a looping 12 frames-a-second movie (a
// square moving over a coloured stage, no stop) of the lesson window's
// player area, 836 x 554 pixels.
//
// Usage: bench_peer_movie OUT.swf

#include <cstdio>
#include <fstream>

#include "support/swf_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.swf\n", argv[0]);
    return 2;
  }
  zorva::test::SwfSpec spec;
  spec.frameRate = 12;
  spec.frames = 36;
  spec.width = 836;
  spec.height = 554;
  spec.background = 0x305070;
  spec.kind = zorva::test::SwfKind::Zlib;
  std::ofstream out(argv[1], std::ios::binary);
  out << zorva::test::MakeSwf(spec);
  return out ? 0 : 1;
}
