#include "core/sha256.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "core/pending_file.h"

namespace zorva {
namespace {

// The test vectors of FIPS 180-2: the oracle, not a second implementation.
struct DigestCase {
  const char* name;
  std::string bytes;
  const char* hex;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class Sha256Vectors : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Vectors, OfBytes) { EXPECT_EQ(Sha256Hex(GetParam().bytes), GetParam().hex); }

// Read through a descriptor from where it stands: bytes before that point
// are not hashed, and a million bytes cross the read buffer many times.
TEST_P(Sha256Vectors, OfWhatADescriptorReads) {
  const int fd = ::memfd_create("sha256", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteAllTo(fd, "skipped" + GetParam().bytes));
  ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
  EXPECT_EQ(Sha256HexOfFd(fd), GetParam().hex);
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Sha256, Sha256Vectors,
    ::testing::Values(
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"Abc", "abc",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"MillionAs", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Sha256, ADescriptorThatCannotBeReadGivesNothing) {
  const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(Sha256HexOfFd(folder), std::nullopt);
  ::close(folder);
}

}  // namespace
}  // namespace zorva
