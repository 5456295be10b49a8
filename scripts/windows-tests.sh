#!/usr/bin/env bash
# Runs the Windows build's tests (build-windows/) under wine64: one Wine
# prefix and one detached wineserver for the run, one private X server for
# the dialogs and for Wine's Vulkan, and Linux's vulkaninfo profile of the
# device the report test compares with.
#
#   scripts/windows-tests.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-windows"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no debugger for a program that
# crashes on purpose: it ends with its exception code, as on Windows.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# A private X server: the first free display from 90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
cleanup() {
  "$wineserver" -k > /dev/null 2>&1 || true
  kill "$xvfb" 2> /dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done

# Wine's own helper processes must not hold ctest's output open: the server
# runs detached for the whole run, and the prefix is made before the tests.
setsid "$wineserver" -p < /dev/null > /dev/null 2>&1 &
"$wine" wineboot --init < /dev/null > /dev/null 2>&1 || true

rm -rf "$build/vulkaninfo"
mkdir -p "$build/vulkaninfo"
(cd "$build/vulkaninfo" && vulkaninfo --json > /dev/null 2>&1) || true

ctest --test-dir "$build" --output-on-failure "$@" < /dev/null
