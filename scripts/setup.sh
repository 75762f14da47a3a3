#!/usr/bin/env bash
# Installs everything the build, the tests and the test peers need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins qt6-qpa-plugins
  libqt6svg6 qcoro-qt6-dev libgl-dev
  libsqlite3-dev sqlite3 libexiv2-dev exiv2 libimage-exiftool-perl libyaml-cpp-dev libsodium-dev
  libbenchmark-dev
  xvfb xauth x11-utils xdotool
  # the Debian package: its checker (dpkg-shlibdeps comes with build-essential)
  lintian
  python3 python3-flask python3-numpy python3-opencv python3-pil python3-onnx
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine64
  fonts-dejavu-core
  # the PDF report's fallback for emoji in scan names
  fonts-noto-color-emoji
  # independent readers of exported scans: GDAL's ogrinfo, poppler's pdftoppm, libxml2's xmllint
  gdal-bin poppler-utils libxml2-utils
  openjdk-17-jre-headless
  # the local cloud's export calls (scripts/local_cloud.sh)
  curl
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
else
  echo "All system packages present."
fi

# --- Object store peer (tests/peers/s3): s3rver and the official Signature V4 signer, from its lock
# file, into that folder's node_modules. awscli serves the tests and the benchmark as a second client.
S3_PEER_DIR=tests/peers/s3
s3_missing=()
command -v node >/dev/null || s3_missing+=(nodejs)
command -v npm >/dev/null || s3_missing+=(npm)
command -v aws >/dev/null || s3_missing+=(awscli)
command -v curl >/dev/null || s3_missing+=(curl)
if [ "${#s3_missing[@]}" -gt 0 ]; then
  echo "Installing: ${s3_missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${s3_missing[@]}"
fi
if [ ! -f "$S3_PEER_DIR/node_modules/.package-lock.json" ] || \
   [ "$S3_PEER_DIR/package-lock.json" -nt "$S3_PEER_DIR/node_modules/.package-lock.json" ]; then
  echo "Installing the object store peer's packages into $S3_PEER_DIR/node_modules"
  npm ci --prefix "$S3_PEER_DIR" --no-audit --no-fund --loglevel=error
fi
# --- end of the object store peer ---
# The Firebase Authentication emulator: firebase-tools from npm, into the project's own folder.
FIREBASE_PEER=tests/peers/firebase
if ! command -v npm >/dev/null; then
  echo "npm is missing: install Node.js 20 or later with npm, then run this again." >&2
  exit 1
fi
if [ ! -x "$FIREBASE_PEER/node_modules/.bin/firebase" ] ||
   [ "$FIREBASE_PEER/package-lock.json" -nt "$FIREBASE_PEER/node_modules/.package-lock.json" ]; then
  echo "Installing firebase-tools into $FIREBASE_PEER"
  (cd "$FIREBASE_PEER" && npm ci --no-audit --no-fund --loglevel=error)
else
  echo "firebase-tools present."
fi

# The Cloud Firestore emulator comes with the Google Cloud CLI, not from Debian or npm.
FIRESTORE_EMULATOR=${FIRESTORE_EMULATOR_SCRIPT:-}
if [ -z "$FIRESTORE_EMULATOR" ]; then
  FIRESTORE_EMULATOR=$(dpkg -L google-cloud-cli-firestore-emulator 2>/dev/null | grep 'cloud_firestore_emulator$' | head -1 || true)
fi
if [ -z "$FIRESTORE_EMULATOR" ] || [ ! -x "$FIRESTORE_EMULATOR" ]; then
  cat >&2 <<'MESSAGE'
The Cloud Firestore emulator is missing. It is the Google Cloud CLI's package
google-cloud-cli-firestore-emulator: add Google's Cloud SDK apt repository and run
  apt-get install google-cloud-cli-firestore-emulator
or set FIRESTORE_EMULATOR_SCRIPT to the path of its cloud_firestore_emulator script.
MESSAGE
  exit 1
fi
echo "Firestore emulator: $FIRESTORE_EMULATOR"
