#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer + UndefinedBehaviorSanitizer) in their own build
# folder, replays every seed of fuzz/corpus, then fuzzes each target for FUZZ_SECONDS (default 120). New inputs go to
# $BUILD_DIR/corpus/<reader>; a finding stops the run and is left in $BUILD_DIR/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-120}
CC=clang CXX=clang++ BUILD_DIR="$BUILD_DIR" BUILD_TYPE=RelWithDebInfo scripts/build.sh -DKVT_FUZZ=ON
export QT_QPA_PLATFORM=offscreen
mkdir -p "$BUILD_DIR/findings"
for alvo in "$BUILD_DIR"/fuzz/fuzz_*; do
    [ -x "$alvo" ] && [ -f "$alvo" ] || continue
    nome=$(basename "$alvo")
    leitor=${nome#fuzz_}
    sementes=fuzz/corpus/$leitor
    novos=$BUILD_DIR/corpus/$leitor
    mkdir -p "$novos"
    echo "== $nome: replaying $(ls "$sementes" | wc -l) seeds"
    "$alvo" -runs=0 "$sementes" 2>"$BUILD_DIR/$nome.replay.log" || { tail -50 "$BUILD_DIR/$nome.replay.log"; exit 1; }
    # The transmission file readers refuse a value over 64 Ki characters, a run of text or markup over 1 MiB and a
    # block of too many elements: their inputs may be long enough to pass each (their seeds do).
    case $leitor in
    midia | zib) tamanho=1400000 ;;
    *) tamanho=65536 ;;
    esac
    echo "== $nome: fuzzing for $FUZZ_SECONDS s"
    "$alvo" -max_total_time="$FUZZ_SECONDS" -timeout=20 -rss_limit_mb=2048 -max_len=$tamanho -print_final_stats=1 \
        -artifact_prefix="$BUILD_DIR/findings/$nome-" "$novos" "$sementes" >"$BUILD_DIR/$nome.log" 2>&1 ||
        { tail -60 "$BUILD_DIR/$nome.log"; exit 1; }
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$BUILD_DIR/$nome.log" | tr '\n' ' '
    echo
done
