#!/usr/bin/env bash
# Runs a Windows test program under wine, headless, in a prefix kept outside the repo.
set -euo pipefail
export WINEPREFIX="${WINEPREFIX:-$HOME/.cache/brelk-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No wine debugger: a program that crashes ends at once with its fault line instead of waiting
# for a debugger nobody attends.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
# Headless unless the caller hands over a (virtual) display for the GPU tests.
export DISPLAY="${BRELK_WINE_DISPLAY:-}"
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
# A program's tests are listed once before the run, and one failed listing ends the whole run:
# a listing that wine fails to start (under load its server connection is now and then lost)
# gets two more tries, each in a third of the time the listing is given.
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    for attempt in 1 2 3; do
      if listing=$(timeout 38 wine "$@"); then
        printf '%s\n' "$listing"
        exit 0
      fi
      echo "wine-run: listing attempt $attempt failed" >&2
    done
    exit 1
  fi
done
exec wine "$@"
