#!/usr/bin/env bash
# Kermit over a slow line: zc-xfer sending with long packets (1000) and a
# window of 8 to C-Kermit, against C-Kermit sending to C-Kermit with the same
# settings, both through zc-relay --cps 11520 --latency-ms 20 in this run.
# Prints both rates and their ratio (ours / C-Kermit's).
#   bench_kermit [BYTES]      (default 100000)
set -euo pipefail
BIN=$(cd "$(dirname "$0")" && pwd)
BYTES=${1:-100000}
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in" "$WORK/ours" "$WORK/theirs"
head -c "$BYTES" /dev/urandom > "$WORK/in/bench.bin"

CK="set carrier-watch off, set flow none, set parity none, set file type binary, set file names literal"
CK="$CK, set delay 0, set transfer display none, set block-check 3, set window 8"
CK="$CK, set receive packet-length 1000, set send packet-length 1000"

now() { date +%s.%N; }

# One timed transfer to C-Kermit; $1: ours or theirs (the sender).
transfer() {
  local who=$1 out="$WORK/$1" relay A B
  exec 3< <(exec "$BIN/zc-relay" --cps 11520 --latency-ms 20 --seconds 900 2>/dev/null)
  relay=$!
  read -r A <&3
  read -r B <&3
  (cd "$out" && exec kermit -Y -C "set line $B, $CK, receive, quit" >/dev/null 2>&1) &
  local receiver=$!
  sleep 0.5
  local t0 t1
  t0=$(now)
  if [ "$who" = ours ]; then
    "$BIN/zc-xfer" send --protocol kermit --device "$A" --set KermitMaxLen=1000 --set KermitMaxWindows=8 \
      --set BlockCheckMethod=5 --set UpcaseFileNames=0 "$WORK/in/bench.bin" >/dev/null
  else
    (cd "$WORK/in" && kermit -Y -C "set line $A, $CK, send bench.bin, quit" >/dev/null 2>&1)
  fi
  wait "$receiver"
  t1=$(now)
  kill "$relay" 2>/dev/null || true
  exec 3<&-
  cmp -s "$WORK/in/bench.bin" "$out/bench.bin" || { echo "bench_kermit: $who: file differs" >&2; exit 1; }
  echo "$t1 - $t0 - 0" | bc -l
}

ours=$(transfer ours)
theirs=$(transfer theirs)
printf 'kermit %d bytes, 11520 cps, 20 ms: zc-xfer %.0f cps, C-Kermit %.0f cps, ratio %.2f\n' "$BYTES" \
  "$(echo "$BYTES / $ours" | bc -l)" "$(echo "$BYTES / $theirs" | bc -l)" "$(echo "$theirs / $ours" | bc -l)"
