#include "platform/startup_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zorva {
namespace {

constexpr size_t kSize = 4 << 20;

// The resident size of the mapping that starts at `address`, in KiB.
long ResidentKiB(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long start = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> start >> dash && dash == '-') {
      inside = start == reinterpret_cast<std::uintptr_t>(address);
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      return std::stol(line.substr(4));
    }
  }
  return -1;
}

// A file of this test's own in the working folder (on a disk, where the
// kernel can reclaim its pages), filled with a pattern.
class StartupPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    m_path = "startup_pages_test." + std::to_string(getpid());
    m_pattern.resize(kSize);
    for (size_t i = 0; i < kSize; ++i) m_pattern[i] = static_cast<char>(i * 7 + i / 4096);
    std::ofstream(m_path, std::ios::binary).write(m_pattern.data(), kSize);
    m_fd = open(m_path.c_str(), O_RDONLY);
    ASSERT_GE(m_fd, 0);
  }
  void TearDown() override {
    if (m_fd >= 0) close(m_fd);
    unlink(m_path.c_str());
  }
  char* Map(int protection) {
    void* mapped = mmap(nullptr, kSize, protection, MAP_PRIVATE, m_fd, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
  }

  std::string m_path;
  std::vector<char> m_pattern;
  int m_fd = -1;
};

TEST_F(StartupPagesTest, ReadOnlyFilePagesGoAndComeBackWhole) {
  char* mapped = Map(PROT_READ);
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(std::memcmp(mapped, m_pattern.data(), kSize), 0);
  ASSERT_GE(ResidentKiB(mapped), static_cast<long>(kSize / 1024) * 9 / 10);

  const int advised = ReleaseStartupPages();
  if (advised < 0) GTEST_SKIP() << "this kernel cannot reclaim pages on request";
  EXPECT_GT(advised, 0);
  EXPECT_LT(ResidentKiB(mapped), static_cast<long>(kSize / 1024) / 10);
  EXPECT_EQ(std::memcmp(mapped, m_pattern.data(), kSize), 0);
  munmap(mapped, kSize);
}

// Written pages of file mappings are the program's own data (the loader's
// relocations, made read-only afterwards, are such pages): they stay as
// written, whether the mapping is writable or not.
TEST_F(StartupPagesTest, WrittenPagesKeepWhatWasWritten) {
  char* relocated = Map(PROT_READ | PROT_WRITE);
  char* writable = Map(PROT_READ | PROT_WRITE);
  ASSERT_NE(relocated, nullptr);
  ASSERT_NE(writable, nullptr);
  for (size_t i = 0; i < kSize; i += 1024) {
    relocated[i] = 'r';
    writable[i] = 'w';
  }
  ASSERT_EQ(mprotect(relocated, kSize, PROT_READ), 0);
  std::vector<char> heap(kSize, 'h');

  if (ReleaseStartupPages() < 0) GTEST_SKIP() << "this kernel cannot reclaim pages on request";
  for (size_t i = 0; i < kSize; ++i) {
    const bool written = i % 1024 == 0;
    ASSERT_EQ(relocated[i], written ? 'r' : m_pattern[i]) << "at " << i;
    ASSERT_EQ(writable[i], written ? 'w' : m_pattern[i]) << "at " << i;
    ASSERT_EQ(heap[i], 'h');
  }
  munmap(relocated, kSize);
  munmap(writable, kSize);
}

}  // namespace
}  // namespace zorva
