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
display_file=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$display_file" ] && rm -f "$display_file"
  [ -n "${alsa_file:-}" ] && rm -f "$alsa_file"
  [ $windows -eq 1 ] && wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# Always a display of our own, never the user's: a test that opened a window or a box on the
# desktop would disturb it, and could wait there for a click. Xvfb picks a free display number
# and writes it to the given descriptor once it accepts clients. It never resets: by default it
# would each time its last client left, and a test connecting during the reset is turned away.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
display_number=$(tr -dc '0-9' <"$display_file")
if [ -z "$display_number" ]; then
  echo "run-tests.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY
# Boxes and dialogs report instead of waiting; the tests may rely on the display being this one.
export BRELK_NO_DIALOGS=1 BRELK_TEST_OWN_DISPLAY=1
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.json}"

if [ $windows -eq 1 ]; then
  # One wine server for the whole run saves its start-up on every test; the prefix is made
  # (once per machine) before the tests are listed.
  export WINEPREFIX="${WINEPREFIX:-$HOME/.cache/brelk-wine}" WINEDEBUG="${WINEDEBUG:--all}"
  # The program opens its audio through WASAPI, which needs an output device: on a machine
  # without a sound card ALSA's null device stands in, for this run alone. It must be set before
  # the wine server starts, whose audio service the programs share.
  if [ -z "${ALSA_CONFIG_PATH:-}" ]; then
    alsa_file=$(mktemp)
    echo 'pcm.!default { type null }' >"$alsa_file"
    export ALSA_CONFIG_PATH="$alsa_file"
  fi
  export BRELK_WINE_DISPLAY="${DISPLAY:-}"
  # The server and its services start here, away from every test's output: a service started
  # inside a test would hold that test's output pipe open as long as it lives, and the test would
  # end only at its timeout. So the server stays for the whole run (ended by the clean-up) and no
  # test starts it again.
  bash "$(dirname "$0")/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
  wineserver -p 2>/dev/null || true
  # Tests that make their fixtures with Linux tools (objdump, the MIPS compiler, zip, xxhsum)
  # run in the Linux build only.
  linux_tools='^(DecoderAgainstObjdump|ModTool|ModLoading|LiveGeneratorDifferential|ArchiveFixture|RomIntake)\.|^ModFolder\.Archive'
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
