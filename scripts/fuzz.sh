#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address and undefined-behaviour sanitizers) and
# runs them in parallel, one process per target. Not part of the test run.
#
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]   (default: every fuzz/fuzz_*.cpp)
#
# Build, working corpora, crash files and logs go to $FUZZ_BUILD_DIR (default build-fuzz/), which
# git ignores; fuzz/seeds/<target>/ holds the small seed set and fuzz/dict/<target>.dict the
# dictionaries. A crash leaves build-fuzz/fuzz/artifacts/<target>/crash-* and a non-zero exit.
set -euo pipefail
cd "$(dirname "$0")/.."

SEGUNDOS="${1:-600}"
[ $# -gt 0 ] && shift
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
ALVOS=("$@")
if [ "${#ALVOS[@]}" -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do ALVOS+=("$(basename "$f" .cpp)"); done
fi

SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# fuzz/alvos.cmake adds fuzz/ to the project once every library target exists.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$SAN -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN" \
  -DCMAKE_PROJECT_INCLUDE="$PWD/fuzz/alvos.cmake" >/dev/null
cmake --build "$BUILD_DIR" --target "${ALVOS[@]}"

RAIZ="$PWD/$BUILD_DIR/fuzz"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
pids=()
for alvo in "${ALVOS[@]}"; do
  corpus="$RAIZ/corpus/$alvo"
  artefatos="$RAIZ/artifacts/$alvo"
  mkdir -p "$corpus" "$artefatos"
  [ -d "fuzz/seeds/$alvo" ] && cp -n "fuzz/seeds/$alvo"/* "$corpus"/ 2>/dev/null || true
  opcoes=(-max_total_time="$SEGUNDOS" -timeout=10 -rss_limit_mb=2048 -max_len=65536
          -print_final_stats=1 -artifact_prefix="$artefatos/")
  [ -f "fuzz/dict/$alvo.dict" ] && opcoes+=(-dict="$PWD/fuzz/dict/$alvo.dict")
  echo "fuzz: $alvo for ${SEGUNDOS}s (log: $RAIZ/$alvo.log)"
  "$RAIZ/$alvo" "${opcoes[@]}" "$corpus" >"$RAIZ/$alvo.log" 2>&1 &
  pids+=($!)
done

falhas=0
for i in "${!ALVOS[@]}"; do
  alvo="${ALVOS[$i]}"
  if wait "${pids[$i]}"; then estado="ok"; else estado="FAILED"; falhas=$((falhas + 1)); fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$RAIZ/$alvo.log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$RAIZ/$alvo.log" | tail -1 || true)
  achados=$(find "$RAIZ/artifacts/$alvo" -type f | wc -l)
  echo "fuzz: $alvo: $estado, $execs runs, $cov, $achados artifact(s)"
done
exit "$falhas"
