# Sourced by run.sh: starts the Firebase Authentication and Cloud Firestore emulators on free loopback
# ports and points the program at them, unless real cloud settings were given. Stops them on exit.
# Their accounts and documents stay in the folder given to start_local_cloud between runs: each stop
# exports them there (through the emulators' own export calls) and the next start imports them.
# Removing the folder starts afresh.

real_cloud_settings_given() {
  [ -n "${VERDALIS_FIREBASE_API_KEY:-}" ] && return 0
  [ -n "${FIREBASE_AUTH_EMULATOR_HOST:-}" ] || [ -n "${FIRESTORE_EMULATOR_HOST:-}" ] && return 0
  local settings=${VERDALIS_SETTINGS_FILE:-${XDG_CONFIG_HOME:-$HOME/.config}/verdalis-kernvista/settings.ini}
  [ -f "$settings" ] && grep -Eq '^[[:space:]]*(firebase/)?webApiKey[[:space:]]*=[[:space:]]*[^[:space:]]' "$settings"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Waits until something answers on the port, for at most $2 seconds.
wait_for_port() {
  local port=$1 deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.3
  done
  return 1
}

# Waits until the file holds the text, for at most $3 seconds.
wait_for_log_line() {
  local file=$1 text=$2 deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    grep -q "$text" "$file" 2>/dev/null && return 0
    sleep 0.3
  done
  return 1
}

LOCAL_CLOUD_PIDS=()
LOCAL_CLOUD_FOLDER=""
LOCAL_CLOUD_FIRESTORE_PORT=""
LOCAL_CLOUD_HUB_PORT=""
LOCAL_CLOUD_PROJECT=demo-verdalis

# Asks an emulator to export into $1/next with the POST of $2 and body $3, then puts it in place of
# $1/current; the export before it stays until the new one is complete.
keep_export() {
  local data=$1 url=$2 body=$3 complete=$4
  rm -rf "$data/next"
  mkdir -p "$data/next"
  if curl -sf -X POST -H 'Content-Type: application/json' "$url" -d "${body//@DIR@/$data/next}" > /dev/null &&
     [ -n "$(find "$data/next" -name "$complete" -print -quit)" ]; then
    rm -rf "$data/current"
    mv "$data/next" "$data/current"
  else
    echo "The local cloud's data could not be kept; the last kept data stay in $data/current" >&2
    rm -rf "$data/next"
  fi
}

# The accounts and the documents into $LOCAL_CLOUD_FOLDER, through the emulators' export calls.
export_local_cloud() {
  [ -n "$LOCAL_CLOUD_FOLDER" ] || return 0
  if [ -n "$LOCAL_CLOUD_HUB_PORT" ]; then
    keep_export "$LOCAL_CLOUD_FOLDER/auth-data" "http://127.0.0.1:$LOCAL_CLOUD_HUB_PORT/_admin/export" \
      '{"path": "@DIR@", "initiatedBy": "export"}' firebase-export-metadata.json
  fi
  if [ -n "$LOCAL_CLOUD_FIRESTORE_PORT" ]; then
    keep_export "$LOCAL_CLOUD_FOLDER/firestore-data" \
      "http://127.0.0.1:$LOCAL_CLOUD_FIRESTORE_PORT/emulator/v1/projects/$LOCAL_CLOUD_PROJECT:export" \
      "{\"database\": \"projects/$LOCAL_CLOUD_PROJECT/databases/(default)\", \"export_directory\": \"@DIR@\"}" \
      '*.overall_export_metadata'
  fi
}

stop_local_cloud() {
  local pid
  export_local_cloud
  for pid in "${LOCAL_CLOUD_PIDS[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${LOCAL_CLOUD_PIDS[@]}"; do
    for _ in $(seq 1 50); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  LOCAL_CLOUD_PIDS=()
  LOCAL_CLOUD_FIRESTORE_PORT=""
  LOCAL_CLOUD_HUB_PORT=""
}

# Starts both emulators, each in a process group of its own; logs and configuration go to $1.
start_local_cloud() {
  local folder=$1 root
  root=$(pwd)
  mkdir -p "$folder"
  local project=$LOCAL_CLOUD_PROJECT
  local firestore_script=${FIRESTORE_EMULATOR_SCRIPT:-$(dpkg -L google-cloud-cli-firestore-emulator 2>/dev/null | grep 'cloud_firestore_emulator$' | head -1)}
  local auth_port firestore_port hub_port logging_port
  auth_port=$(free_port)
  firestore_port=$(free_port)
  hub_port=$(free_port)
  logging_port=$(free_port)
  # The hub and logging ports are chosen too: on their defaults a second suite on the machine would end.
  cat > "$folder/firebase.json" <<JSON
{"emulators": {"auth": {"host": "127.0.0.1", "port": $auth_port},
               "hub": {"host": "127.0.0.1", "port": $hub_port},
               "logging": {"host": "127.0.0.1", "port": $logging_port},
               "ui": {"enabled": false}}}
JSON
  # What the last run kept, where there is any.
  local auth_import=() firestore_import=() kept_documents
  [ -f "$folder/auth-data/current/firebase-export-metadata.json" ] && auth_import=(--import "$folder/auth-data/current")
  kept_documents=$(find "$folder/firestore-data/current" -name '*.overall_export_metadata' -print -quit 2>/dev/null || true)
  [ -n "$kept_documents" ] && firestore_import=(--import-data="$kept_documents")
  (cd "$folder" && exec setsid "$root/tests/peers/firebase/node_modules/.bin/firebase" emulators:start \
    --only auth --project "$project" --config "$folder/firebase.json" "${auth_import[@]}" \
    > "$folder/auth.log" 2>&1) &
  LOCAL_CLOUD_PIDS+=($!)
  (cd "$folder" && exec setsid "$firestore_script" start --host=127.0.0.1 --port="$firestore_port" \
    --rules="$root/tests/peers/firebase/firestore.rules" "${firestore_import[@]}" > "$folder/firestore.log" 2>&1) &
  LOCAL_CLOUD_PIDS+=($!)
  # The port answers before the kept accounts are read back; the emulators say when all is ready.
  if ! wait_for_port "$firestore_port" 60 || ! wait_for_port "$auth_port" 120 ||
     ! wait_for_log_line "$folder/auth.log" 'All emulators ready' 120; then
    echo "The local cloud services did not start; see $folder/auth.log and $folder/firestore.log" >&2
    stop_local_cloud
    return 1
  fi
  LOCAL_CLOUD_FOLDER=$folder
  LOCAL_CLOUD_FIRESTORE_PORT=$firestore_port
  LOCAL_CLOUD_HUB_PORT=$hub_port
  export FIREBASE_AUTH_EMULATOR_HOST="127.0.0.1:$auth_port"
  export FIRESTORE_EMULATOR_HOST="127.0.0.1:$firestore_port"
  export VERDALIS_FIREBASE_PROJECT_ID=$project
  # The sign-in screen names the folder and how to start afresh.
  export VERDALIS_LOCAL_CLOUD_DIR=$folder
  echo "Local cloud services: authentication on $FIREBASE_AUTH_EMULATOR_HOST, documents on $FIRESTORE_EMULATOR_HOST"
  echo "Their accounts and documents are kept in $folder between runs; remove that folder to start afresh."
}
