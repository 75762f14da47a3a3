#!/usr/bin/env bash
# The run script's local cloud across two runs on one build folder: an account registered, signed in
# and synchronised in the first run signs in again and synchronises in the second, as the window does
# with the user it stored. Usage: local_cloud_keeps_data.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BINARY_DIR=$(realpath "$1")
RUN_DIR=$(mktemp -d "$BINARY_DIR/testdata/local-cloud-XXXXXX")
BUILD_DIR=$RUN_DIR
export VERDALIS_DATA_DIR="$RUN_DIR/data"
mkdir -p "$VERDALIS_DATA_DIR"
unset FIREBASE_AUTH_EMULATOR_HOST FIRESTORE_EMULATOR_HOST VERDALIS_FIREBASE_API_KEY
export VERDALIS_SETTINGS_FILE="$RUN_DIR/no-settings.ini"
# shellcheck source=scripts/local_cloud.sh
source scripts/local_cloud.sh
trap 'stop_local_cloud; rm -rf "$RUN_DIR"' EXIT
verdalis="$BINARY_DIR/verdalis"
password=orchard-rows-1187
passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@" > "$RUN_DIR/last.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
    cat "$RUN_DIR/last.log" >&2
  fi
}

# The first run.
start_local_cloud "$BUILD_DIR/local-cloud"
check "register" bash -c "echo '$password' | '$verdalis' register --name 'Ama Mensah' --email ama@example.com --agree"
check "sign in" bash -c "echo '$password' | '$verdalis' login --email ama@example.com"
check "sync" "$verdalis" sync
stop_local_cloud

# The second run, on other ports: the stored user's sign-in before the synchronisation finds the account.
start_local_cloud "$BUILD_DIR/local-cloud"
check "sync with the stored user" "$verdalis" sync
check "sign in again" bash -c "echo '$password' | '$verdalis' login --email ama@example.com"
check "a wrong password still fails" bash -c "! echo wrong-password | '$verdalis' login --email ama@example.com"
stop_local_cloud

# Without the kept folder the account is gone: a fresh start.
rm -rf "$BUILD_DIR/local-cloud"
start_local_cloud "$BUILD_DIR/local-cloud"
check "a fresh start knows no account" bash -c "! echo '$password' | '$verdalis' login --email ama@example.com"
stop_local_cloud

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
