#!/usr/bin/env bash
# Runs a Windows test program under wine, headless, in a prefix kept outside the repo.
set -euo pipefail
export WINEPREFIX="${WINEPREFIX:-$HOME/.cache/brelk-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Headless unless the caller hands over a (virtual) display for the GPU tests.
export DISPLAY="${BRELK_WINE_DISPLAY:-}"
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
exec wine "$@"
