#!/usr/bin/env bash
# Runs one build folder's tests headless: an Xvfb display for window and GPU tests,
# software Vulkan, SDL's dummy audio. Usage: run-tests.sh [--windows] BUILD_DIR
set -euo pipefail
windows=0
if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi
build=${1:-build}
jobs=$(nproc)

if [ $windows -eq 1 ]; then
  exec ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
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
ctest --test-dir "$build" --output-on-failure -j "$jobs"
