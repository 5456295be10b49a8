// The shared frame buffer: create, open from another process, error codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "child_process.h"
#include "ipc/shared_memory.h"

namespace {

// Joins this process's id with a random number, so test processes running side by side, and later
// runs, each get a section name of their own.
std::string FreshName() {
  std::random_device device;
  return "TEVBrowserIPC_test_" + std::to_string(tev_test::ThisProcessId()) + "_" + std::to_string(device());
}

bool Named(const std::string& name) { return tev_test::SectionNameExists(name); }

TEST(SharedMemory, AnotherProcessOpensByNameAndWritesWhatWeRead) {
  const std::string name = FreshName();
  SharedMemory section = SharedMemory::Create(name.c_str(), kFrameBufferSize);
  ASSERT_EQ(section.error, 0);
  ASSERT_NE(section.view, nullptr);
  EXPECT_EQ(section.size, kFrameBufferSize);
  EXPECT_EQ(section.name, name);
  EXPECT_TRUE(Named(name));
#ifndef _WIN32
  // Only this user's processes can open the pictures. (A Windows section's
  // default security says the same.)
  EXPECT_EQ(std::filesystem::status("/dev/shm/" + name).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

  // The peer gets "shm:" plus the name and must exit with 0. Waiting for it to end before reading
  // means all its writes are done when the checks below run.
  EXPECT_EQ(tev_test::Wait(tev_test::Start(tev_test::Program("ipc_peer"), "shm:" + name)), 0);
  const auto* bytes = static_cast<const std::uint8_t*>(section.view);
  // The test expects the peer to have written i*7, cut to 8 bits, at each of the first 4096
  // offsets. For example, offset 40 holds 280 mod 256 = 24. The check passes only if both
  // processes map the same memory.
  for (std::uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i * 7)) << i;
  EXPECT_EQ(bytes[kFrameBufferSize - 1], 0xab);

  // When the creator releases, the view, the name and the system-wide name must all be gone. A
  // second Release on the emptied object must then do nothing.
  section.Release();
  EXPECT_EQ(section.view, nullptr);
  EXPECT_FALSE(section.name.has_value());
  EXPECT_FALSE(Named(name));
  section.Release();  // twice: harmless
}

TEST(SharedMemory, AClashFailsAndLeavesTheExistingSectionAlone) {
  const std::string name = FreshName();
  SharedMemory first = SharedMemory::Create(name.c_str(), 4096);
  ASSERT_EQ(first.error, 0);
  static_cast<std::uint8_t*>(first.view)[10] = 42;
  // A Create on a name that is taken must fail with kSharedMemoryAlreadyExists and must not open
  // the existing section. It must own nothing: no view, no mapping handle and no name.
  SharedMemory second = SharedMemory::Create(name.c_str(), 4096);
  EXPECT_EQ(second.error, kSharedMemoryAlreadyExists);
  EXPECT_EQ(second.view, nullptr);
  EXPECT_EQ(second.mapping, platform::kInvalidHandle);
  EXPECT_FALSE(second.name.has_value());
  second.Release();  // must not remove the first one's name
  EXPECT_TRUE(Named(name));
  // Open still sees the 42 written through the first view, so the failed Create neither replaced
  // nor cleared the section.
  SharedMemory opened = SharedMemory::Open(name.c_str(), 4096);
  ASSERT_EQ(opened.error, 0);
  EXPECT_EQ(static_cast<std::uint8_t*>(opened.view)[10], 42);
  opened.Release();  // the opener leaves the name in place
  EXPECT_TRUE(Named(name));
  // Only the creator's Release removes the name from the system.
  first.Release();
  EXPECT_FALSE(Named(name));
}

TEST(SharedMemory, ErrorCodes) {
  const std::string missing = FreshName();
  const struct {
    const char* what;
    bool create;
    const char* name;
    std::uint32_t size;
    std::int32_t error;
  } cases[] = {
      {"create, null name", true, nullptr, 4096, kSharedMemoryNoName},
      {"create, empty name", true, "", 4096, kSharedMemoryNoName},
      {"create, size 0", true, missing.c_str(), 0, kSharedMemoryNoSize},
      {"open, empty name", false, "", 4096, kSharedMemoryNoName},
      {"open, size 0", false, missing.c_str(), 0, kSharedMemoryNoSize},
      {"open, unknown name", false, missing.c_str(), 4096, kSharedMemoryOpenFailed},
#ifdef _WIN32
      {"create, unusable name", true, "NoSuchNamespace\\a", 4096, kSharedMemoryCreateFailed},
#else
      {"create, unusable name", true, "a/b", 4096, kSharedMemoryCreateFailed},
#endif
  };
  for (const auto& c : cases) {
    // Every case must fail before anything is created: no view and no name, so Release is a no-op.
    // The never-created name `missing` must still be absent at the end.
    SharedMemory r = c.create ? SharedMemory::Create(c.name, c.size) : SharedMemory::Open(c.name, c.size);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.view, nullptr) << c.what;
    EXPECT_FALSE(r.name.has_value()) << c.what;
    r.Release();
  }
  EXPECT_FALSE(Named(missing));
}

TEST(SharedMemory, OpeningLargerThanTheSectionIsAMapFailureNotABusError) {
  const std::string name = FreshName();
  SharedMemory small = SharedMemory::Create(name.c_str(), 4096);
  ASSERT_EQ(small.error, 0);
  // A 4096-byte section opened with kFrameBufferSize must fail as kSharedMemoryMapFailed with no
  // view. On POSIX, touching a mapping beyond the end of its object raises SIGBUS.
  SharedMemory big = SharedMemory::Open(name.c_str(), kFrameBufferSize);
  EXPECT_EQ(big.error, kSharedMemoryMapFailed);
  EXPECT_EQ(big.view, nullptr);
  small.Release();
}

}  // namespace
