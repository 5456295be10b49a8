// The small programs the process tests start on Windows, where there is no
// sh, printf or sleep. The first argument names what to do:
//   exit N          exits with N
//   print OUT ERR   writes OUT on standard output, ERR on standard error
//   args ...        writes each later argument followed by '|'
//   cwd             writes the working directory and a line end
//   drain           reads standard input to its end, then writes "done"
//   repeat N C      writes N bytes C (binary)
//   nul             writes "a", NUL, "b" (binary)
//   gate PATH       writes "first", waits for PATH to exist, writes "second"
//   sleep MS        sleeps
//   crash           writes through a null pointer
//   lines TAG       writes "TAG i" for i below 20, then "eTAG" on standard error
//   handle VALUE    writes "open" when VALUE (decimal) names a handle of this process, else "closed"
// Text goes out in text mode: line ends arrive as CR LF.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <string>
#include <thread>
#include <windows.h>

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
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    std::fputs("done", stdout);
    return 0;
  }
  if (mode == "repeat" && argc == 4) {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string block(static_cast<std::size_t>(std::atol(argv[2])), argv[3][0]);
    std::fwrite(block.data(), 1, block.size(), stdout);
    return 0;
  }
  if (mode == "nul") {
    _setmode(_fileno(stdout), _O_BINARY);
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
  if (mode == "crash") {
    // Ends at once with the access violation's code, no debugger started.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }
  if (mode == "lines" && argc == 3) {
    for (int i = 0; i < 20; ++i) std::printf("%s %d\n", argv[2], i);
    std::fflush(stdout);
    std::fprintf(stderr, "e%s\n", argv[2]);
    return 0;
  }
  if (mode == "handle" && argc == 3) {
    DWORD flags = 0;
    const auto value = static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10));
    std::fputs(::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? "open" : "closed", stdout);
    return 0;
  }
  return 101;
}
