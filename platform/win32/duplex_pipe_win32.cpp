#include "platform/duplex_pipe.h"

#include <cstdio>
#include <windows.h>
#include <rpc.h>

namespace platform {

bool CreateDuplexPipe(DuplexPipe& out) {
  // A fresh UUID names the pipe, so no other process can guess it before the
  // client end below is opened; that open is what connects the pipe.
  UUID uuid;
  ::UuidCreate(&uuid);
  RPC_CSTR text = nullptr;
  if (::UuidToStringA(&uuid, &text) != RPC_S_OK) {
    std::fprintf(stderr, "IPC: Failed create guid\n");
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  char name[256];
  std::snprintf(name, sizeof name, "\\\\.\\pipe\\%s", reinterpret_cast<const char*>(text));
  ::RpcStringFreeA(&text);

  const HANDLE server = ::CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                           1, 65536, 65536, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return false;
  // Neither end is inheritable: the start that passes the client end on makes
  // it inheritable for that child alone (StartProcessWithInheritance).
  const HANDLE client =
      ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(server);
    std::fprintf(stderr, "IPC: Failed to create pipe client: %lu\n", error);
    ::SetLastError(error);
    return false;
  }
  out.local = reinterpret_cast<NativeHandle>(server);
  out.peer = reinterpret_cast<NativeHandle>(client);
  return true;
}

bool WriteAll(NativeHandle handle, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle), bytes, chunk, &written, nullptr)) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

int BrokenPipeError() { return ERROR_BROKEN_PIPE; }

}  // namespace platform
