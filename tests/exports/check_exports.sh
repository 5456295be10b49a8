#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY EXPECTED_LIST
# Passes when the library's exported symbols are exactly the list: the
# defined dynamic symbols of a shared object, the export table of a DLL.
set -euo pipefail
lib=$1
expected=$2
case "$lib" in
  *.dll)
    actual=$(x86_64-w64-mingw32-objdump -p "$lib" |
      sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort) ;;
  *)
    actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort) ;;
esac
wanted=$(grep -v '^#' "$expected" | sed '/^$/d' | sort)
if [ "$actual" != "$wanted" ]; then
  echo "exports of $lib differ from $expected:"
  diff <(echo "$wanted") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports, as listed"
