#!/usr/bin/env bash
# Runs the probe of the runner's Windows layer (built by mingw_check.sh) under Wine: its own checks, the
# arguments a terminal passes, and the standard streams after the console step.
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
exit "$fail"
