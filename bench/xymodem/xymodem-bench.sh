#!/usr/bin/env bash
# Ymodem (1K) and Xmodem-1K over a slow, delayed line: zc-xfer sending to
# rb / rx against sb / sx -k sending to the same receivers, every transfer
# through zc-relay --cps 11520 --latency-ms 20 in this run. Prints the file
# bytes per second over the line rate for each, and ours / lrzsz's.
#   bench_xymodem [BYTES]      (default 200000)
set -euo pipefail
BIN=$(cd "$(dirname "$0")" && pwd)
BYTES=${1:-200000}
CPS=11520
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in"
head -c "$BYTES" /dev/urandom > "$WORK/in/bench.bin"

now() { date +%s.%N; }

# lrzsz runs behind socat: it flushes its tty as it exits, which on a pty
# can drop its last reply.
peer() { # dir device command...
  local dir=$1 dev=$2
  shift 2
  (cd "$dir" && exec socat "FILE:$dev,raw,echo=0" "SYSTEM:$*" >/dev/null 2>&1)
}

# One timed transfer; $1 protocol (ymodem|xmodem-1k), $2 ours|theirs. Prints seconds.
transfer() {
  local proto=$1 who=$2 out="$WORK/$1-$2" relay A B receiver
  mkdir -p "$out"
  exec 3< <(exec "$BIN/zc-relay" --cps $CPS --latency-ms 20 --seconds 900 2>/dev/null)
  relay=$!
  read -r A <&3
  read -r B <&3
  if [ "$proto" = ymodem ]; then peer "$out" "$B" rb & else peer "$out" "$B" rx bench.bin & fi
  receiver=$!
  sleep 0.5
  local t0 t1
  t0=$(now)
  if [ "$who" = ours ]; then
    "$BIN/zc-xfer" send --protocol "$proto" --device "$A" --baud 115200 --set UpcaseFileNames=0 \
      "$WORK/in/bench.bin" >/dev/null
  elif [ "$proto" = ymodem ]; then
    peer "$WORK/in" "$A" sb bench.bin
  else
    peer "$WORK/in" "$A" sx -k bench.bin
  fi
  wait "$receiver"
  t1=$(now)
  kill "$relay" 2>/dev/null || true
  exec 3<&-
  # Xmodem pads the last block; the file must start with what was sent.
  cmp -s -n "$BYTES" "$WORK/in/bench.bin" "$out/bench.bin" || { echo "bench_xymodem: $proto $who: file differs" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}

for proto in ymodem xmodem-1k; do
  ours=$(transfer "$proto" ours)
  theirs=$(transfer "$proto" theirs)
  printf '%s %d bytes, %d cps, 20 ms: zc-xfer %.3f, lrzsz %.3f of the line rate, ratio %.2f\n' "$proto" "$BYTES" "$CPS" \
    "$(echo "$BYTES / $ours / $CPS" | bc -l)" "$(echo "$BYTES / $theirs / $CPS" | bc -l)" "$(echo "$theirs / $ours" | bc -l)"
done
