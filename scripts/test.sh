#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, the Windows cross build
# with its tests under Wine, a build under AddressSanitizer +
# UndefinedBehaviorSanitizer, and the fuzzers for a bounded time. Each stage
# uses its CMake preset (CMakePresets.json): default, windows, asan, fuzz.
#
#   scripts/test.sh          every stage
#   scripts/test.sh STAGE    one stage: normal, windows, asan or fuzz (windows
#                            takes its image fixtures from the normal build)
#
# Every stage runs as CI runs it, whatever the caller's session: no display,
# no Wayland, no XDG_RUNTIME_DIR, standard input from /dev/null.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ -z "${TEV_TEST_AS_CI:-}" ]; then
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR TEV_TEST_AS_CI=1 bash "$0" "$@" < /dev/null
fi

# The last line names the stage that failed.
stage="setup"
trap 'status=$?; if [ $status -ne 0 ]; then echo "scripts/test.sh: FAILED in stage: $stage (exit $status)"; fi' EXIT
begin_stage() {
  stage=$1
  echo "== $stage =="
  stage_started=$SECONDS
}
end_stage() { echo "== $stage: passed in $((SECONDS - stage_started)) s =="; }

stages=(normal windows asan fuzz)
if [ $# -gt 0 ]; then
  case " ${stages[*]} " in
    *" $1 "*) stages=("$1") ;;
    *) echo "scripts/test.sh: no stage \"$1\"; the stages are: ${stages[*]}"; exit 2 ;;
  esac
fi
wants() { case " ${stages[*]} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

bash scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${TEV_FUZZ_SECONDS:-30}

# Configures, builds and tests one Linux preset as a stage.
preset_stage() {
  local title=$1 preset=$2
  begin_stage "$title"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  end_stage
}

if wants normal; then preset_stage "normal build" default; fi

if wants windows; then
  begin_stage "Windows build (mingw-w64), tests under Wine"
  # The image fixtures and their reference decodes come from the normal build.
  if [ ! -d "$root/build/image_fixtures" ]; then
    echo "the Windows stage needs the normal build's image fixtures: run scripts/test.sh normal first"
    exit 1
  fi
  TEV_WINDOWS_PREFIX=$(bash scripts/windows-deps.sh | tail -n 1)
  export TEV_WINDOWS_PREFIX
  cmake --preset windows
  cmake --build --preset windows -j "$jobs"
  bash scripts/windows-tests.sh -j "$jobs"
  end_stage
fi

if wants asan; then preset_stage "AddressSanitizer + UndefinedBehaviorSanitizer build" asan; fi

wants fuzz || { echo "scripts/test.sh: all tests passed"; exit 0; }
begin_stage "fuzzers (${fuzz_seconds}s each, ASan + UBSan)"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
for fuzzer in build-fuzz/bin/fuzz_*; do
  name=$(basename "$fuzzer")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=""
  if [ "$name" = fuzz_image ] && [ -d "$root/build/image_fixtures" ]; then seeds="$root/build/image_fixtures"; fi
  echo "-- $name"
  log="build-fuzz/$name.log"
  # The decoders' own diagnostics are many; they go to the log, shown on failure.
  # The library accepts images of up to 4 GiB of float pixels, above
  # libFuzzer's default memory limits; an input still running after 300 s is a hang.
  if ! "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=12288 -malloc_limit_mb=8192 -timeout=300 \
      -print_final_stats=1 "$corpus" $seeds > "$log" 2>&1; then
    tail -n 80 "$log"
    echo "$name found a problem (whole output in $log)"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
done
end_stage

echo "scripts/test.sh: all tests passed"
