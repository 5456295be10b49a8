#!/usr/bin/env bash
# Usage: check_dll_imports.sh DLL...
# Passes when every DLL imports from the system's own DLLs alone: the C++
# runtime, libgcc and winpthreads are linked in, so an application needs
# nothing beside the DLL.
set -euo pipefail
status=0
for dll in "$@"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  foreign=$(echo "$imports" | grep -vxE 'kernel32\.dll|msvcrt\.dll|rpcrt4\.dll|ole32\.dll|shell32\.dll|user32\.dll|advapi32\.dll' || true)
  if [ -n "$foreign" ]; then
    echo "$(basename "$dll") imports from: $(echo $foreign)"
    status=1
  else
    echo "$(basename "$dll"): $(echo $imports)"
  fi
done
exit $status
