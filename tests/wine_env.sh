# Sourced by the tests that run Windows programs under Wine: finds wine64 and keeps Wine inside the
# prefix that the build folder gives (WINEPREFIX), quiet and without a display.
if [ -z "${WINEPREFIX:-}" ]; then
  echo "WINEPREFIX is not set: the Wine tests keep their prefix under the build folder"
  exit 1
fi
# Debian's wine64 keeps the loader off PATH. WINE64 names another one.
if [ -z "${WINE64:-}" ]; then
  WINE64=$(command -v wine64 || true)
  if [ -z "$WINE64" ] && [ -x /usr/lib/wine/wine64 ]; then WINE64=/usr/lib/wine/wine64; fi
fi
if [ -z "$WINE64" ] || [ ! -x "$WINE64" ]; then
  echo "SKIPPED: wine64 is not installed (scripts/setup.sh installs it); the Windows programs are not run."
  exit 77
fi
WINESERVER="$(dirname "$WINE64")/wineserver"
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver || echo wineserver)
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
# Sanitizer settings of the suite mean nothing to Wine's own binaries.
unset ASAN_OPTIONS UBSAN_OPTIONS LD_PRELOAD
