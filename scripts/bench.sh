#!/usr/bin/env bash
# Builds in release mode and runs the benchmarks; prints their figures, never fails on speed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
BUILD_DIR=$BUILD_DIR BUILD_TYPE=Release scripts/build.sh
for b in "$BUILD_DIR"/bench/*; do
    [ -x "$b" ] && [ -f "$b" ] || continue
    "$b" "${BENCH_OUT:-bench/out}"
done
