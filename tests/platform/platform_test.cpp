// The platform layer's own helpers, against the real system: how failures
// read, the file beside the executable, and (POSIX) processes in /proc.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/executable_path.h"
#include "platform/shared_library.h"

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix.h"
#endif

namespace {

using namespace std::chrono_literals;

// Loading a name no library has must fail with a nonzero code; on Windows the text is expected to
// carry the system code, elsewhere the loader's own message, which names the library it looked
// for.
TEST(PlatformErrors, TheLoaderSaysWhatItCouldNotFindAndTheSystemSpeaksAgainAfterwards) {
  EXPECT_EQ(platform::LoadSharedLibrary("tev-no-such-library-anywhere"), nullptr);
  const int loader_code = platform::LastError();
  EXPECT_NE(loader_code, 0);
  const std::string loader_words = platform::LastErrorText();
#ifdef _WIN32
  EXPECT_NE(loader_words.find("(error 126)"), std::string::npos) << loader_words;  // module not found
#else
  EXPECT_NE(loader_words.find("tev-no-such-library-anywhere"), std::string::npos) << loader_words;
#endif
  // A later failure of another kind is told in its own words, not the loader's.
  platform::SetLastError(platform::OutOfMemoryError());
  // Setting the out-of-memory code by hand must replace the loader's message: the text is expected
  // to contain that code's number and no trace of the library name.
  const std::string memory_words = platform::LastErrorText();
  EXPECT_EQ(memory_words.find("tev-no-such-library-anywhere"), std::string::npos) << memory_words;
  EXPECT_NE(memory_words.find(std::to_string(platform::OutOfMemoryError())), std::string::npos) << memory_words;

#ifndef _WIN32
  void* self = platform::LoadSharedLibrary(nullptr);
  ASSERT_NE(self, nullptr);  // dlopen(nullptr): the program itself
  // A missing symbol in the program's own image must fail too, and its text must name the symbol
  // that was looked up.
  EXPECT_EQ(platform::FindSymbol(self, "tev_no_such_symbol"), nullptr);
  EXPECT_NE(platform::LastErrorText().find("tev_no_such_symbol"), std::string::npos) << platform::LastErrorText();
  platform::UnloadSharedLibrary(self);
#endif
}

TEST(PlatformPaths, BesideTheExecutableIsItsOwnFolder) {
  const std::filesystem::path self = platform::ExecutablePath();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(std::filesystem::exists(self));
  // BesideExecutable is expected to join the name to the executable's folder, keeping a name with
  // a space as one file name.
  const std::filesystem::path beside = platform::BesideExecutable("some file");
  EXPECT_EQ(beside.parent_path(), self.parent_path());
  EXPECT_EQ(beside.filename(), "some file");
}

#ifndef _WIN32
TEST(PlatformProcesses, StatOfARunningAZombieAndAGoneProcess) {
  platform::ProcessStat stat;
  // The calling thread is on the CPU while its own stat is read, so the state is expected to be
  // 'R'.
  ASSERT_TRUE(platform::ReadProcessStat(::getpid(), stat));
  EXPECT_EQ(stat.state, 'R');
  EXPECT_EQ(stat.parent, ::getppid());
  EXPECT_GT(stat.resident_pages, 0);
  // The name compared is the test binary's, so renaming that target breaks this check.
  EXPECT_EQ(platform::ProcessName(::getpid()), "platform_tests");
  // A fifth of a second of CPU is 20 ticks of 10 ms: the times are read from
  // their own fields.
  const unsigned long ticks_before = stat.user_ticks + stat.system_ticks;
  // std::clock counts this process's CPU time, so the loop burns a fifth of a second of CPU rather
  // than waiting; volatile keeps the busy loop from being optimized away.
  const std::clock_t start = std::clock();
  volatile unsigned long spin = 0;
  while (std::clock() - start < CLOCKS_PER_SEC / 5) spin = spin + 1;
  ASSERT_TRUE(platform::ReadProcessStat(::getpid(), stat));
  // The bar is a tenth of the tick rate: at 100 ticks per second that is 10 ticks, half the 20
  // expected, leaving room for a coarse scheduler.
  EXPECT_GE(stat.user_ticks + stat.system_ticks - ticks_before,
            static_cast<unsigned long>(::sysconf(_SC_CLK_TCK) / 10));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the framework's exit handlers and stdio flushes in the copied child.
  if (child == 0) ::_exit(0);
  // Not yet waited for: a zombie, still ours.
  for (int i = 0; i < 500 && platform::IsRunning(child); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(platform::ReadProcessStat(child, stat));
  EXPECT_EQ(stat.state, 'Z');
  EXPECT_EQ(stat.parent, ::getpid());
  EXPECT_FALSE(platform::IsRunning(child));
  ::waitpid(child, nullptr, 0);
  // Reaping removes the child's entry, so neither stat nor name can be read afterwards.
  EXPECT_FALSE(platform::ReadProcessStat(child, stat));
  EXPECT_EQ(platform::ProcessName(child), "");
}

TEST(PlatformProcesses, TheTreeHoldsChildrenAndTheirChildrenWhileTheyRun) {
  // A child whose own child runs on: the grandchild is in the tree too.
  int ready[2];
  // The pipe carries the grandchild's id to the test and, through the blocking read below, makes
  // sure it exists before the tree is taken.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The grandchild sleeps in pause until killed; the child waits on it, so both stay alive until
    // the kill below.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::pause();
      ::_exit(0);
    }
    (void)!::write(ready[1], &grandchild, sizeof grandchild);
    ::waitpid(grandchild, nullptr, 0);
    ::_exit(0);
  }
  pid_t grandchild = 0;
  ASSERT_EQ(::read(ready[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  ::close(ready[0]);
  ::close(ready[1]);

  // The tree is expected to begin with the root id given and to include descendants two levels
  // down.
  const std::vector<platform::ProcessId> tree = platform::ProcessTree(::getpid());
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree.front(), ::getpid());
  EXPECT_NE(std::find(tree.begin(), tree.end(), child), tree.end());
  EXPECT_NE(std::find(tree.begin(), tree.end(), grandchild), tree.end());

  ::kill(grandchild, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Killing the grandchild lets the child's waitpid return and the child exit, and the wait above
  // reaps it, so neither id may remain.
  const std::vector<platform::ProcessId> after = platform::ProcessTree(::getpid());
  EXPECT_EQ(std::find(after.begin(), after.end(), child), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), grandchild), after.end());
}
#endif

}  // namespace
