// Child processes through libtevnative.so: real programs, real pipes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "native_test_support.h"

namespace {

using tev_test::Spawn;
using tev_test::Take;
using namespace std::chrono_literals;

// Used by most cases, so that stdout and stderr are each checked against their own expected text.
constexpr TEV_ProcessFlags kBoth = TEV_CAPTURE_STDOUT | TEV_CAPTURE_STDERR;

using tev_test::Children;

// Counted before and after the many-threads test, so a pipe end left open by any child shows up as
// a difference.
int OpenDescriptors() { return tev_test::OpenHandleCount(); }

// A null argument array or a null working directory gives no record at all. This differs from the
// failed starts in Cases, which still return a record whose wait reports -1.
TEST(ChildProcess, NullArgumentsGiveNoRecord) {
  const char16_t* args[] = {u"true"};
  EXPECT_EQ(TEV_CreateProcess(nullptr, 1, u"", 0), nullptr);
  EXPECT_EQ(TEV_CreateProcess(args, 1, nullptr, 0), nullptr);
}

// Every case runs child_tool, the same small program on every system.
std::string Tool() { return tev_test::Program("child_tool"); }

// What a program wrote, with the CR LF line ends of Windows' text mode as LF.
std::string Text(char* copy) {
  std::string text = Take(copy);
  // Every CR is dropped, not only those before LF, so "out\r\n" compares equal to "out\n".
  std::erase(text, '\r');
  return text;
}

#ifdef _WIN32
constexpr int kCrashCode = static_cast<int>(0xC0000005u);  // the access violation
const std::string kNowhere = "Z:/nonexistent";
const std::string kSomeFolder = "C:/windows";
// The child prints its working directory in the system's own spelling, so on Windows the expected
// text uses backslashes where kSomeFolder uses slashes.
const std::string kSomeFolderAsSeen = "C:\\windows";
#else
constexpr int kCrashCode = -11;  // minus SIGSEGV
const std::string kNowhere = "/nonexistent";
const std::string kSomeFolder = "/usr/share";
const std::string kSomeFolderAsSeen = "/usr/share";
#endif

TEST(ChildProcess, Cases) {
  const std::string tool = Tool();
  // The process id in the folder name keeps concurrent runs apart. The space in both the folder
  // and the file name exercises how the program path is passed.
  const std::string spaced_dir =
      std::filesystem::temp_directory_path().string() + "/tev dir " + std::to_string(tev_test::ThisProcessId());
  std::filesystem::create_directories(spaced_dir);
  // Keeps the tool's own extension on the copy.
  const std::string spaced_tool = spaced_dir + "/child tool" + std::filesystem::path(tool).extension().string();
  // Overwriting lets a rerun that reuses the same folder still copy the tool.
  std::filesystem::copy_file(tool, spaced_tool, std::filesystem::copy_options::overwrite_existing);
  // Each case gives the arguments, the flags, the working directory, the code the wait must return
  // and the exact captured text. A code of -1 marks a start that failed.
  const struct {
    const char* what;
    std::vector<std::string> args;
    TEV_ProcessFlags flags;
    std::string cwd;
    int code;
    std::string out;
    std::string err;
  } cases[] = {
      {"count 0", {}, kBoth, "", -1, "", ""},
      {"program that does not exist", {kNowhere + "/tool"}, kBoth, "", -1, "", ""},
      {"program not on PATH", {"tev-no-such-program-anywhere"}, kBoth, "", -1, "", ""},
      {"working directory that does not exist", {tool, "exit", "0"}, kBoth, kNowhere + "/dir", -1, "", ""},
      {"flags 0: exit code, nothing captured", {tool, "exit", "0"}, 0, "", 0, "", ""},
      {"exit code 3", {tool, "exit", "3"}, kBoth, "", 3, "", ""},
      {"a crash", {tool, "crash"}, kBoth, "", kCrashCode, "", ""},
      {"stdout and stderr apart", {tool, "print", "out", "err"}, kBoth, "", 0, "out", "err"},
      {"only stderr captured", {tool, "print", "out", "err"}, TEV_CAPTURE_STDERR, "", 0, "", "err"},
#ifdef _WIN32
      // The program is quoted when it holds a space; later arguments go as
      // they are, so "a b" arrives as two.
      {"a program path with a space is quoted", {spaced_tool, "args", "x", "a b", "c"}, kBoth, "", 0, "x|a|b|c|", ""},
      {"an argument the caller quoted stays one", {tool, "args", "\"a b\"", "c"}, kBoth, "", 0, "a b|c|", ""},
#else
      {"a program path with a space", {spaced_tool, "args", "x"}, kBoth, "", 0, "x|", ""},
      {"an argument with a space stays one", {tool, "args", "a b", "c"}, kBoth, "", 0, "a b|c|", ""},
#endif
      {"working directory used", {tool, "cwd"}, kBoth, kSomeFolder, 0, kSomeFolderAsSeen + "\n", ""},
      {"stdin reaches its end at the wait", {tool, "drain"}, TEV_OPEN_STDIN | kBoth, "", 0, "done", ""},
      {"no stdin pipe: an empty stream", {tool, "drain"}, kBoth, "", 0, "done", ""},
      {"no window", {tool, "print", "out", "err"}, kBoth | TEV_NO_WINDOW, "", 0, "out", "err"},
  };
  for (const auto& c : cases) {
    // A record comes back even when the start fails; the failure only shows in the wait's result.
    TEV_ProcessRecord* record = Spawn(c.args, c.flags, c.cwd);
    ASSERT_NE(record, nullptr) << c.what;
    EXPECT_EQ(TEV_WaitForProcess(record), c.code) << c.what;
    // Waiting twice is allowed and must report the same code both times.
    EXPECT_EQ(TEV_WaitForProcess(record), c.code) << c.what << " (second wait)";
    // A stream that was not captured reads as empty text, as in the flags-0 case.
    EXPECT_EQ(Text(TEV_ReadProcessStdout(record)), c.out) << c.what;
    EXPECT_EQ(Text(TEV_ReadProcessStderr(record)), c.err) << c.what;
    TEV_FreeProcess(record);
  }
  std::filesystem::remove_all(spaced_dir);
}

TEST(ChildProcess, LargeOutputAndNulBytesAreKeptWhole) {
  // 300000 bytes is far more than a pipe usually holds. The output therefore has to be read while
  // the child runs, or the child blocks and the wait would not finish.
  TEV_ProcessRecord* record = Spawn({Tool(), "repeat", "300000", "x"}, TEV_CAPTURE_STDOUT);
  ASSERT_EQ(TEV_WaitForProcess(record), 0);
  char* copy = TEV_ReadProcessStdout(record);
  // Reads one byte past the output: the copy ends with a NUL terminator.
  EXPECT_EQ(std::string(copy, 300001), std::string(300000, 'x') + '\0');
  TEV_Free(copy);
  TEV_FreeProcess(record);

  record = Spawn({Tool(), "nul"}, TEV_CAPTURE_STDOUT);
  ASSERT_EQ(TEV_WaitForProcess(record), 0);
  copy = TEV_ReadProcessStdout(record);
  EXPECT_EQ(std::string(copy), "a");  // what a caller measuring by NUL sees
  // The bytes after an embedded NUL are still in the copy; only a caller that measures by NUL
  // loses them.
  EXPECT_EQ(std::string(copy, 4), std::string("a\0b\0", 4));
  TEV_Free(copy);
  TEV_FreeProcess(record);
}

TEST(ChildProcess, EachReadReturnsEverythingSoFar) {
  // The child prints "first", waits until this file exists, then prints "second". The process id
  // keeps concurrent runs apart.
  const auto gate = std::filesystem::temp_directory_path() / ("tev_gate_" + std::to_string(tev_test::ThisProcessId()));
  // Removed first, so a file left over from an earlier run cannot open the gate early.
  std::filesystem::remove(gate);
  TEV_ProcessRecord* record = Spawn({Tool(), "gate", gate.string()}, TEV_CAPTURE_STDOUT);
  std::string first;
  // Polls up to 500 times, 10 ms apart, until output is visible while the child is still blocked
  // on the gate.
  for (int i = 0; i < 500 && first.empty(); ++i) {
    first = Take(TEV_ReadProcessStdout(record));
    if (first.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(first, "first");
  // Creating the file lets the child go on.
  std::ofstream(gate).put('x');
  EXPECT_EQ(TEV_WaitForProcess(record), 0);
  // Each read returns everything captured so far, not just what is new. Reading consumes nothing,
  // so the next read gives the same text.
  EXPECT_EQ(Take(TEV_ReadProcessStdout(record)), "firstsecond");
  EXPECT_EQ(Take(TEV_ReadProcessStdout(record)), "firstsecond");
  TEV_FreeProcess(record);
  std::filesystem::remove(gate);
}

TEST(ChildProcess, FreeingARunningChildNeitherBlocksNorKillsIt) {
  // One pass with no pipes and one with all three, so freeing must not wait on pipes either.
  for (TEV_ProcessFlags flags : {TEV_ProcessFlags{0}, kBoth | TEV_OPEN_STDIN}) {
    TEV_ProcessRecord* record = Spawn({Tool(), "sleep", "500"}, flags);
    const auto start = std::chrono::steady_clock::now();
    TEV_FreeProcess(record);
    // The bound lies well below the child's sleep of 500, so a free that waited for the child
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms) << flags;
  }
  // The freed children are still alive right after the loop.
  EXPECT_FALSE(Children().empty());  // still running, not killed
  // Waits up to 300 times 10 ms for both children to finish on their own.
  for (int i = 0; i < 300 && !Children().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Children().empty()) << Children().size() << " children left";
}

#ifdef _WIN32
// Under Wine every start is slow.
constexpr int kThreads = 4, kChildrenPerThread = 10;
#else
// Each thread starts 50 children, so POSIX runs 400 children at once across 8 threads.
constexpr int kThreads = 8, kChildrenPerThread = 50;
#endif

TEST(ChildProcess, ManyThreadsManyChildrenEveryByteAccountedFor) {
  // Taken before any thread starts and compared after all are joined.
  const int handles = OpenDescriptors();
  std::vector<std::thread> threads;
  std::mutex lock;
  // Filled under the mutex and reported only after every thread is joined.
  std::vector<std::string> failures;  // what each failed child gave instead
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &lock, &failures] {
      for (int n = 0; n < kChildrenPerThread; ++n) {
        const std::string tag = std::to_string(t) + "." + std::to_string(n);
        TEV_ProcessRecord* record = Spawn({Tool(), "lines", tag}, kBoth);
        std::string expected;
        // The "lines" tool writes 20 lines tagged with its own tag to stdout and "e" plus the tag
        // to stderr. Any output that strays into another child's capture shows as a mismatch.
        for (int i = 0; i < 20; ++i) expected += tag + " " + std::to_string(i) + "\n";
        const int status = TEV_WaitForProcess(record);
        const std::string out = Text(TEV_ReadProcessStdout(record)), err = Text(TEV_ReadProcessStderr(record));
        if (status != 0 || out != expected || err != "e" + tag + "\n") {
          const std::lock_guard<std::mutex> hold(lock);
          failures.push_back(tag + ": status " + std::to_string(status) + ", stdout " + testing::PrintToString(out) +
                             ", stderr " + testing::PrintToString(err));
        }
        TEV_FreeProcess(record);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
  // Every pipe end opened for the 400 children must be closed again.
  EXPECT_EQ(OpenDescriptors(), handles);
  EXPECT_TRUE(Children().empty());
}

TEST(ChildProcess, OnlyTheChildsOwnPipesAreInherited) {
  // A handle the application left inheritable stays out of every child, with
  // pipes or without.
#ifdef _WIN32
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // A manual-reset event created as inheritable, the kind of handle a careless application might
  // leave lying around.
  const HANDLE left_open = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(left_open, nullptr);
  // Passed as a decimal number; the child reports whether a handle with that value is open in it.
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(left_open));
#else
  const int opened = ::open("/dev/null", O_RDONLY);
  // F_DUPFD gives a copy numbered 100 or higher without FD_CLOEXEC, so only the library can keep
  // it out of the child.
  const int left_open = ::fcntl(opened, F_DUPFD, 100);  // not close-on-exec
  ::close(opened);
  ASSERT_GE(left_open, 100);
  const std::string value = std::to_string(left_open);
#endif
  // Covers full capture, capture with stdin, and stdout alone.
  for (TEV_ProcessFlags flags : {kBoth, kBoth | TEV_OPEN_STDIN, TEV_ProcessFlags{TEV_CAPTURE_STDOUT}}) {
    TEV_ProcessRecord* record = Spawn({Tool(), "handle", value}, flags);
    EXPECT_EQ(TEV_WaitForProcess(record), 0) << flags;
    // "closed" means the child found nothing open under that value.
    EXPECT_EQ(Take(TEV_ReadProcessStdout(record)), "closed") << flags;
    TEV_FreeProcess(record);
  }
#ifdef _WIN32
  ::CloseHandle(left_open);
#else
  ::close(left_open);
#endif
}

#ifndef _WIN32
// What only a POSIX system shows: how much memory a capture takes (PSS), and
// every descriptor a child holds.
// This process's proportional set size: a page mapped twice counts once.
double PssMiB() {
  // smaps_rollup sums all mappings into one Pss line in kB; dividing by 1024 gives MiB.
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtod(line.c_str() + 4, nullptr) / 1024;
  }
  return 0;
}

TEST(ChildProcess, ALargeOutputIsHeldOnceHoweverOftenItIsRead) {
  const double before = PssMiB();
  // 67108864 is 64 MiB of 'y'.
  TEV_ProcessRecord* record = Spawn({Tool(), "repeat", "67108864", "y"}, TEV_CAPTURE_STDOUT);
  ASSERT_EQ(TEV_WaitForProcess(record), 0);
  char* first = TEV_ReadProcessStdout(record);
  char* second = TEV_ReadProcessStdout(record);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::size_t ys = 0;
  // Counts the 'y's in both copies, so the total must be 128 MiB.
  for (std::size_t i = 0; i < (std::size_t{64} << 20); ++i) ys += (first[i] == 'y') + (second[i] == 'y');
  EXPECT_EQ(ys, std::size_t{128} << 20);
  // The terminator sits right after the 64 MiB of output.
  EXPECT_EQ(first[std::size_t{64} << 20], '\0');
  // The store and both copies: 64 MiB once, and a little.
  EXPECT_LT(PssMiB() - before, 64 + 16);
  // A copy is the caller's own: writing to it changes no other.
  first[0] = 'z';
  // The other copy is unchanged, and a later read still gives 'y', so the stored output was not
  // touched either.
  EXPECT_EQ(second[0], 'y');
  char* third = TEV_ReadProcessStdout(record);
  EXPECT_EQ(third[0], 'y');
  TEV_Free(first);
  TEV_Free(second);
  TEV_Free(third);
  TEV_FreeProcess(record);
}

TEST(ChildProcess, ACopyKeepsItsBytesWhileTheChildWritesOn) {
  // 1.5 MiB and one byte: past the small store, ending inside a page that
  // the child's later output fills.
  const std::size_t first_part = (std::size_t{3} << 19) + 1;
  // Writes 1.5 MiB and one byte of 'a', then blocks reading stdin until it is closed, then writes
  // "bbbb".
  TEV_ProcessRecord* record = Spawn(
      {"sh", "-c", "head -c " + std::to_string(first_part) + " /dev/zero | tr '\\000' a; cat >/dev/null; printf bbbb"},
      TEV_CAPTURE_STDOUT | TEV_OPEN_STDIN);
  char* early = nullptr;
  // Polls up to 1000 times, 10 ms apart, until a copy holds exactly the first part. strlen works
  // here because the output holds no NUL.
  for (int i = 0; i < 1000; ++i) {
    early = TEV_ReadProcessStdout(record);
    if (std::strlen(early) == first_part) break;
    // Frees each copy that was still partial before trying again.
    TEV_Free(std::exchange(early, nullptr));
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(early, nullptr);
  ASSERT_EQ(TEV_WaitForProcess(record), 0);  // closes stdin: the child writes on
  EXPECT_EQ(Take(TEV_ReadProcessStdout(record)), std::string(first_part, 'a') + "bbbb");
  // The early copy keeps its bytes even though the store grew after it was taken.
  EXPECT_EQ(std::string(early), std::string(first_part, 'a'));
  TEV_Free(early);
  TEV_FreeProcess(record);
}

TEST(ChildProcess, OnlyTheStandardStreamsAreInherited) {
  // Nothing but the standard streams reaches a child, with pipes or without.
  const int opened = ::open("/dev/null", O_RDONLY);
  const int left_open = ::fcntl(opened, F_DUPFD, 100);  // not close-on-exec
  ::close(opened);
  ASSERT_GE(left_open, 100);
  // The shell prints the number of each descriptor it holds, read from its own /proc fd folder.
  const std::string list = "for f in /proc/$$/fd/*; do printf '%s ' \"${f##*/}\"; done";
  for (TEV_ProcessFlags flags : {kBoth, kBoth | TEV_OPEN_STDIN, TEV_ProcessFlags{TEV_CAPTURE_STDOUT}}) {
    TEV_ProcessRecord* record = Spawn({"sh", "-c", list}, flags);
    EXPECT_EQ(TEV_WaitForProcess(record), 0) << flags;
    EXPECT_EQ(Take(TEV_ReadProcessStdout(record)), "0 1 2 3 ") << flags;  // 3: the folder being listed
    TEV_FreeProcess(record);
  }
  ::close(left_open);
}
#endif

}  // namespace
