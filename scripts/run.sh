#!/usr/bin/env bash
# Builds and starts the program from its build folder, which holds its data and the shipped site copy.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
scripts/build.sh
# The transmitter's default folder; put the stand-in there unless a transmitter is installed already.
PLX=/opt/KRV/PLXKRV
if [ ! -e "$PLX/PlxKrv.exe" ] && mkdir -p "$PLX" 2>/dev/null; then
    ln -sf "$PWD/$BUILD_DIR/plxkrv/PlxKrv.exe" "$PLX/PlxKrv.exe" || true
fi
exec "$BUILD_DIR/app/KVT_QZ"
