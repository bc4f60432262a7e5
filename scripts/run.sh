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
# The stand-in taxpayer register web service answers on loopback while the program runs; it points the program's
# settings at itself unless they name another service.
pronto=$(mktemp)
"$BUILD_DIR/webservice/KrvServicoCadastro" --ini "$BUILD_DIR/app/CONFIG_KVT.ini" >"$pronto" &
servico=$!
trap 'kill "$servico" 2>/dev/null || true; rm -f "$pronto"' EXIT
for _ in $(seq 50); do
    if grep -q pronto "$pronto" || ! kill -0 "$servico" 2>/dev/null; then break; fi
    sleep 0.1
done
grep -q pronto "$pronto" || echo "O serviço de cadastro substituto não iniciou; a consulta ficará indisponível." >&2
"$BUILD_DIR/app/KVT_QZ"
