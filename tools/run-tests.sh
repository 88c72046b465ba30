#!/usr/bin/env bash
# Runs one build folder's tests headless: an Xvfb display for window and GPU tests,
# software Vulkan, SDL's dummy audio. Usage: run-tests.sh [--windows] BUILD_DIR [CTEST ARGUMENTS]
# With --windows the tests of the cross build run under wine, which reaches the same display
# and, through it, the same software Vulkan.
set -euo pipefail
windows=0
if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi
build=${1:-build}
[ $# -gt 0 ] && shift
jobs=$(nproc)

xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ $windows -eq 1 ] && wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
fi
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.json}"

if [ $windows -eq 1 ]; then
  # One wine server for the whole run saves its start-up on every test; the prefix is made
  # (once per machine) before the tests are listed.
  export WINEPREFIX="${WINEPREFIX:-$HOME/.cache/brelk-wine}" WINEDEBUG="${WINEDEBUG:--all}"
  export BRELK_WINE_DISPLAY="${DISPLAY:-}"
  bash "$(dirname "$0")/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
  wineserver -p 30 2>/dev/null || true
  # Tests that make their fixtures with Linux tools (objdump, the MIPS compiler, zip, xxhsum)
  # run in the Linux build only.
  linux_tools='^(DecoderAgainstObjdump|ModTool|ModLoading|LiveGeneratorDifferential|ArchiveFixture|RomIntake)\.|^ModFolder\.ArchiveWithoutManifest'
  # Not under wine yet: its Vulkan offers no validation layer; the largest texture array runs
  # out of time when the run is busy; mingw-w64's printf, the printing test's reference, puts the
  # space flag on unsigned numbers.
  not_under_wine='^VulkanDeviceTest\.ValidationLayerReportsMisuse$|^VulkanResourcesTest\.LargePartiallyBoundTextureArray|^PrintingTest\.RandomIntegerDirectivesMatchTheCLibrary$'
  # In a busy parallel run wine now and then fails to start a program (CreateProcess gives an
  # internal error, or the test ends at once with no output); such a test gets one more run.
  # The Linux run gives every test a single run.
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -E "$linux_tools|$not_under_wine" --repeat until-pass:2 "$@"
  exit
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
