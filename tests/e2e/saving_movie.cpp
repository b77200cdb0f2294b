// Writes a lesson page that keeps a shared object, for the end-to-end runs:
// it saves 1 when it finds none, 2 when it does, and plays on to its end.
//
//   saving_movie OUT.swf
#include <cstdio>
#include <fstream>

#include "support/swf_actions.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: saving_movie OUT.swf\n");
    return 2;
  }
  std::ofstream(argv[1], std::ios::binary) << zorva::test::SharedObjectMovie(false);
  return 0;
}
