# Sourced by scripts/run.sh. Starts the object store peer of tests/peers/s3 for this run and points
# the application at it, unless an object store is configured already (VERDALIS_SPACES_ENDPOINT or
# VERDALIS_SPACES_ACCESS_KEY_ID set) or VERDALIS_LOCAL_S3_PEER=0. Its objects stay in
# $BUILD_DIR/s3-peer between runs; stop_s3_peer ends it by its process id.

S3_PEER_PID=""

start_s3_peer() {
  if [ "${VERDALIS_LOCAL_S3_PEER:-1}" = 0 ] || [ -n "${VERDALIS_SPACES_ENDPOINT:-}" ] ||
     [ -n "${VERDALIS_SPACES_ACCESS_KEY_ID:-}" ]; then
    return 0
  fi
  local folder="$BUILD_DIR/s3-peer"
  mkdir -p "$folder"
  # A key pair of this machine's own, made once and kept private.
  if [ ! -f "$folder/keys" ]; then
    (umask 077; printf 'DO00LOCAL%011d\n%s\n' "$RANDOM$RANDOM" "$(head -c 32 /dev/urandom | base64 | tr -d '=\n' | cut -c1-43)" > "$folder/keys")
  fi
  local key_id secret
  key_id=$(sed -n 1p "$folder/keys")
  secret=$(sed -n 2p "$folder/keys")
  # The port of the last run when it is free, so that the addresses of earlier uploads still work.
  local port="" wanted
  for wanted in "$(cat "$folder/last-port" 2>/dev/null || echo 0)" 0; do
    : > "$folder/port"
    S3_PEER_SECRET_ACCESS_KEY="$secret" node tests/peers/s3/server.js --directory "$folder/data" \
      --access-key-id "$key_id" --port "$wanted" > "$folder/port" 2> "$folder/peer.log" &
    S3_PEER_PID=$!
    for _ in $(seq 100); do
      port=$(head -n1 "$folder/port")
      if [ -n "$port" ] || ! kill -0 "$S3_PEER_PID" 2>/dev/null; then break; fi
      sleep 0.1
    done
    [ -n "$port" ] && break
    stop_s3_peer
  done
  if [ -z "$port" ]; then
    echo "The local object store did not start; see $folder/peer.log" >&2
    stop_s3_peer
    return 1
  fi
  echo "$port" > "$folder/last-port"
  export VERDALIS_SPACES_ENDPOINT="http://127.0.0.1:$port"
  export VERDALIS_SPACES_ACCESS_KEY_ID="$key_id"
  export VERDALIS_SPACES_SECRET_ACCESS_KEY="$secret"
  echo "Local object store on $VERDALIS_SPACES_ENDPOINT"
}

stop_s3_peer() {
  if [ -n "$S3_PEER_PID" ]; then
    kill "$S3_PEER_PID" 2>/dev/null || true
    wait "$S3_PEER_PID" 2>/dev/null || true
    S3_PEER_PID=""
  fi
}
