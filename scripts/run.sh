#!/usr/bin/env bash
# Builds and starts the program from its build folder, which holds its data and the shipped site copy.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
scripts/build.sh
exec "$BUILD_DIR/app/KVT_QZ"
