#!/usr/bin/env bash
# Installs every Debian package the build and the tests need (as root).
# Idempotent: asks apt only for what is missing, and updates its lists once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev
  clang libclang-rt-14-dev          # libFuzzer
  libmsgpack-cxx-dev                # independent MessagePack peer for tests and bench
  libxxhash-dev xxhash              # xxHash header compiled into tevnative; xxhsum cross-checks it
  libvulkan-dev libvulkan1          # Vulkan headers for tevrender, the loader it opens at run time
  mesa-vulkan-drivers vulkan-tools  # lavapipe (a real CPU device) and vulkaninfo to cross-check
  nlohmann-json3-dev                # reading JSON in tests
  util-linux mount                  # unshare/mount: a test hides the loader in a private namespace
  libspng-dev libturbojpeg0-dev libtiff-dev zlib1g-dev libtinyexr-dev libstb-dev  # image decoders
  python3 python3-pil imagemagick   # image fixtures and their reference decodes
  libopenexr-dev openexr            # OpenEXR fixtures written and read by the OpenEXR library
  libgtk-3-dev                      # the file dialogs are GTK 3's file chooser
  xvfb xdotool x11-utils            # dialog and viewer tests: a private X server, driven by xdotool; xdpyinfo
  libwebkit2gtk-4.1-dev             # the browser engine of browser_process (it starts its own Xvfb)
  # Media in pages: WebKitGTK plays through GStreamer. Base and good (pulled
  # in by WebKitGTK) play WebM (VP8, VP9, Vorbis, Opus), Ogg, MP3 and WAV;
  # libav adds H.264 and AAC (MP4), bad the parsers Media Source needs.
  # ffmpeg makes the media files the tests play.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-plugins-bad ffmpeg
  # The Windows build: the cross compiler (posix threads, for std::thread),
  # zlib for it, Wine to run its tests, and what the decoders' Debian sources
  # need to be fetched and built (scripts/windows-deps.sh).
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine64
  dpkg-dev
)

# The decoders' sources come from the archive's source packages.
sources_list=/etc/apt/sources.list.d/tev-debian-sources.sources
need_sources=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  need_sources=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ $need_sources -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ $need_sources -eq 1 ]; then
  # The same archive and suites as the binary packages, for source packages.
  echo "setup: adding the archive's source packages to apt ($sources_list)"
  suites=$(. /etc/os-release && echo "$VERSION_CODENAME $VERSION_CODENAME-updates")
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$suites" | $SUDO tee "$sources_list" > /dev/null
fi
echo "setup: installing ${missing[*]:-nothing new}"
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
