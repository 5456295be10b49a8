// The one child of the process tests, on every system (Windows has no sh,
// printf or sleep). The first argument names what to do:
//   exit N          exits with N
//   print OUT ERR   writes OUT on standard output, ERR on standard error
//   args ...        writes each later argument followed by '|'
//   cwd             writes the working directory and a line end
//   drain           reads standard input to its end, then writes "done"
//   repeat N C      writes N bytes C (binary)
//   nul             writes "a", NUL, "b" (binary)
//   gate PATH       writes "first", waits for PATH to exist, writes "second"
//   sleep MS        sleeps
//   crash           writes through a null pointer (POSIX: ends by SIGSEGV)
//   lines TAG       writes "TAG i" for i below 20, then "eTAG" on standard error
//   handle VALUE    writes "open" when VALUE (decimal) names a handle of this process, else "closed"
// On Windows text goes out in text mode: line ends arrive as CR LF.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Standard output as bytes, whatever the system's text mode.
void BinaryStdout() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

[[noreturn]] void Crash() {
#ifdef _WIN32
  // Ends at once with the access violation's code, no debugger started.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
#endif
  // What a null write ends in on POSIX, without the undefined behaviour (and
  // past a sanitizer's handler).
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
  std::abort();
}

bool IsOpenHandle(const char* text) {
  const auto value = static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 10));
#ifdef _WIN32
  DWORD flags = 0;
  return ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
#else
  return ::fcntl(static_cast<int>(value), F_GETFD) != -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const std::string mode = argv[1];
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "print" && argc == 4) {
    std::fputs(argv[2], stdout);
    std::fflush(stdout);
    std::fputs(argv[3], stderr);
    return 0;
  }
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s|", argv[i]);
    return 0;
  }
  if (mode == "cwd") {
    std::printf("%s\n", std::filesystem::current_path().string().c_str());
    return 0;
  }
  if (mode == "drain") {
    char buffer[4096];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {}
    std::fputs("done", stdout);
    return 0;
  }
  if (mode == "repeat" && argc == 4) {
    BinaryStdout();
    const std::string block(static_cast<std::size_t>(std::atol(argv[2])), argv[3][0]);
    std::fwrite(block.data(), 1, block.size(), stdout);
    return 0;
  }
  if (mode == "nul") {
    BinaryStdout();
    std::fwrite("a\0b", 1, 3, stdout);
    return 0;
  }
  if (mode == "gate" && argc == 3) {
    std::fputs("first", stdout);
    std::fflush(stdout);
    while (!std::filesystem::exists(argv[2])) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::fputs("second", stdout);
    return 0;
  }
  if (mode == "sleep" && argc == 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "crash") Crash();
  if (mode == "lines" && argc == 3) {
    for (int i = 0; i < 20; ++i) std::printf("%s %d\n", argv[2], i);
    std::fflush(stdout);
    std::fprintf(stderr, "e%s\n", argv[2]);
    return 0;
  }
  if (mode == "handle" && argc == 3) {
    std::fputs(IsOpenHandle(argv[2]) ? "open" : "closed", stdout);
    return 0;
  }
  return 101;
}
