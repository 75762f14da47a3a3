#!/usr/bin/env bash
# Runs the probe of the runner's Windows layer (built by mingw_check.sh) under Wine: its own checks, the
# arguments a terminal passes, and the standard streams after the console step, with and without a
# console to attach to.
set -euo pipefail
PROBE=${1:?probe.exe built by mingw_check.sh}
source "$(dirname "$0")/../wine_env.sh"
fail=0

"$WINE64" "$PROBE" </dev/null || fail=1

# Letters beyond ASCII, a character beyond 16 bits, blanks and an empty argument, as a shell passes them.
arguments=("Nörth 🌳" "two  words" "" "plain")
expected=$(for a in "${arguments[@]}"; do printf '%s' "$a" | od -An -tx1 -v | tr -d ' \n'; echo; done)
got=$("$WINE64" "$PROBE" arguments "${arguments[@]}" </dev/null | tr -d '\r')
if [ "$got" != "$expected" ]; then
  printf 'FAIL arguments from the command line, expected in hex:\n%s\ngot:\n%s\n' "$expected" "$got"; fail=1
else
  echo "ok   arguments from the command line arrive as UTF-8"
fi

# Output redirected to pipes stays there after the console step.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$WINE64" "$PROBE" console </dev/null >"$out" 2>"$err" || { echo "FAIL the console probe's writes failed"; fail=1; }
for marker in stdout-marker-printf stdout-marker-cout; do
  grep -q "$marker" "$out" || { echo "FAIL $marker not on redirected standard output"; fail=1; }
done
grep -q stderr-marker "$err" || { echo "FAIL stderr-marker not on redirected standard error"; fail=1; }
# Started from a terminal, the output reaches that terminal.
script -q -e -c "'$WINE64' '$PROBE' console" /dev/null </dev/null >"$out" 2>&1 || {
  echo "FAIL the console probe failed on a terminal"; fail=1; }
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$out" | tr -d '\r' >"$err"
for marker in stdout-marker-printf stdout-marker-cout stderr-marker; do
  grep -q "$marker" "$err" || { echo "FAIL $marker not on the terminal"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "ok   the standard streams stay usable after the console step"

# A program started without a console, plain and under a debugger. Wine's console host opens a window,
# so this part runs on an X server of its own, in a prefix of its own: a Wine server that has started
# its desktop without a display keeps it so.
if ! command -v Xvfb >/dev/null; then
  echo "FAIL Xvfb is missing (scripts/setup.sh installs it)"; exit 1
fi
display_file=$(mktemp)
trap 'rm -f "$out" "$err" "$display_file"' EXIT
Xvfb -displayfd 3 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
if [ -s "$display_file" ]; then
  DISPLAY=":$(cat "$display_file")" WINEPREFIX="$WINEPREFIX-display" "$WINE64" "$PROBE" console-spawn \
    </dev/null || fail=1
  WINEPREFIX="$WINEPREFIX-display" "$WINESERVER" -k 2>/dev/null || true
else
  echo "FAIL Xvfb did not start"; fail=1
fi
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit "$fail"
