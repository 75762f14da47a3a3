#!/usr/bin/env bash
# "start" makes the Wine prefix of the build (the first start takes a few seconds), "stop" ends its
# Wine server, which would otherwise outlive the tests for a while.
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
case "${1:?start or stop}" in
  start)
    mkdir -p "$WINEPREFIX"
    "$WINE64" wineboot --init >/dev/null 2>&1 || { echo "wineboot failed in $WINEPREFIX"; exit 1; }
    "$WINESERVER" -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "no Wine prefix in $WINEPREFIX"; exit 1; }
    echo "Wine prefix ready: $WINEPREFIX" ;;
  stop)
    # runner_wine keeps a second prefix beside this one for its part on a display.
    for prefix in "$WINEPREFIX" "$WINEPREFIX-display"; do
      [ -d "$prefix" ] && WINEPREFIX="$prefix" "$WINESERVER" -k 2>/dev/null || true
    done
    echo "Wine servers of $WINEPREFIX ended" ;;
esac
