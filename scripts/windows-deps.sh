#!/usr/bin/env bash
# Builds what the Windows cross build links and Debian does not package for
# mingw-w64: the decoders (libspng, libjpeg-turbo, libtiff) from Debian's own
# source packages, tinyexr from Debian's header, and GoogleTest from
# /usr/src/googletest; all static, into a prefix outside the repository.
# Header-only dependencies are linked in from Debian's normal packages.
#
#   scripts/windows-deps.sh [PREFIX]     prints the prefix (alone on standard output)
#
# The prefix is reused while this script and the pinned versions are unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The source versions are pinned; the archive must still serve them.
spng_version=0.7.3-3
jpeg_version=1:2.1.5-2
tiff_version=4.5.0-6+deb12u4

key=$(cat "$root/scripts/windows-deps.sh" "$root/cmake/mingw-w64-x86_64.cmake" | sha256sum | cut -c1-16)
prefix=${1:-${TEV_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tev/windows-deps-$key}}
if [ -f "$prefix/.complete" ]; then
  echo "windows-deps: reusing $prefix" >&2
  echo "$prefix"
  exit 0
fi

# Prefixes of earlier versions of this script are of no further use.
for old in "$(dirname "$prefix")"/windows-deps-*; do
  if [ -d "$old" ] && [ "$old" != "$prefix" ] && [ -z "${1:-}${TEV_WINDOWS_DEPS:-}" ]; then rm -rf "$old"; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib"
jobs=$(nproc)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

fetch_source() {  # package version
  local package=$1 version=$2
  mkdir -p "$work/$package"
  if ! (cd "$work/$package" && apt-get source -qq "$package=$version" > "$work/$package.log" 2>&1); then
    cat "$work/$package.log" >&2
    echo "windows-deps: the archive does not serve the source of $package $version" >&2
    echo "windows-deps: (deb-src lines are needed: scripts/setup.sh adds them; a new version needs a new pin here)" >&2
    exit 1
  fi
  find "$work/$package" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

cmake_build() {  # source dir, build dir, options...
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DTEV_WINDOWS_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DZLIB_USE_STATIC_LIBS=ON "$@" > "$build.log" 2>&1 ||
    { tail -n 40 "$build.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs" >> "$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; exit 1; }
  cmake --install "$build" >> "$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; exit 1; }
}

echo "windows-deps: header-only packages" >&2
for header in tinyexr.h xxhash.h msgpack.hpp msgpack stb vulkan vk_video nlohmann; do
  ln -sfn "/usr/include/$header" "$prefix/include/$header"
done
mkdir -p "$prefix/share/cmake"
ln -sfn /usr/share/cmake/nlohmann_json "$prefix/share/cmake/nlohmann_json"

echo "windows-deps: libspng $spng_version" >&2
src=$(fetch_source libspng "$spng_version")
cmake_build "$src" "$work/spng-build" -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF

echo "windows-deps: libjpeg-turbo $jpeg_version" >&2
src=$(fetch_source libjpeg-turbo "$jpeg_version")
# Without nasm the SIMD paths are left out; the decoder gives the same pixels.
cmake_build "$src" "$work/jpeg-build" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_SIMD=OFF

echo "windows-deps: libtiff $tiff_version" >&2
src=$(fetch_source tiff "$tiff_version")
cmake_build "$src" "$work/tiff-build" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dcxx=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dpixarlog=ON -Djpeg=ON -Dold-jpeg=OFF \
  -Dzlib=ON

echo "windows-deps: tinyexr (Debian's header, with zlib)" >&2
printf '#define TINYEXR_IMPLEMENTATION\n#include <tinyexr.h>\n' > "$work/tinyexr.cc"
x86_64-w64-mingw32-g++-posix -O2 -std=c++17 -w -I"$prefix/include" -c "$work/tinyexr.cc" -o "$work/tinyexr.o"
x86_64-w64-mingw32-ar rcs "$prefix/lib/libtinyexr.a" "$work/tinyexr.o"

echo "windows-deps: GoogleTest" >&2
cmake_build /usr/src/googletest "$work/gtest-build" -Dgtest_disable_pthreads=OFF

touch "$prefix/.complete"
echo "$prefix"
