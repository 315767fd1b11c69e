#!/usr/bin/env bash
# Ymodem (1K), Xmodem-1K and Xmodem-CRC over a slow, delayed line: zc-xfer
# sending to rb / rx -c against sb -k / sx -k / sx sending to the same
# receivers, every transfer through its own zc-relay --cps 11520
# --latency-ms 20. In each round our transfer and lrzsz's run side by side,
# so both see the same machine. Prints, per protocol, the median over the
# rounds of the file bytes per second over the line rate for each, and
# ours / lrzsz's.
#   bench_xymodem [BYTES] [ROUNDS]      (default 100000 bytes, 5 rounds)
set -euo pipefail
BIN=$(cd "$(dirname "$0")" && pwd)
BYTES=${1:-100000}
ROUNDS=${2:-5}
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

# One timed transfer; $1 protocol, $2 ours|theirs, $3 file for the seconds
# (file bytes over the line rate; "fail" when the file did not arrive).
transfer() {
  local proto=$1 who=$2 result=$3 out="$WORK/$1-$2-$ROUND" relay A B receiver
  mkdir -p "$out"
  exec 3< <(exec "$BIN/zc-relay" --cps $CPS --latency-ms 20 --seconds 900 2>/dev/null)
  relay=$!
  read -r A <&3
  read -r B <&3
  if [ "$proto" = ymodem ]; then peer "$out" "$B" rb & else peer "$out" "$B" rx -c bench.bin & fi
  receiver=$!
  # The receiver starts first and is asking already, as a mailbox's does.
  sleep 0.5
  local t0 t1
  t0=$(now)
  if [ "$who" = ours ]; then
    "$BIN/zc-xfer" send --protocol "$proto" --device "$A" --baud 115200 --set UpcaseFileNames=0 \
      "$WORK/in/bench.bin" >/dev/null || true
  else
    case $proto in
      ymodem) peer "$WORK/in" "$A" sb -k bench.bin ;;
      xmodem-1k) peer "$WORK/in" "$A" sx -k bench.bin ;;
      *) peer "$WORK/in" "$A" sx bench.bin ;;
    esac
  fi
  wait "$receiver" || true
  t1=$(now)
  kill "$relay" 2>/dev/null || true
  exec 3<&-
  # Xmodem pads the last block; the file must start with what was sent.
  if cmp -s -n "$BYTES" "$WORK/in/bench.bin" "$out/bench.bin"; then
    echo "$BYTES / ($t1 - $t0) / $CPS" | bc -l > "$result"
  else
    echo fail > "$result"
  fi
  rm -rf "$out"
}

median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

PROTOS="ymodem xmodem-1k xmodem-crc"
for ROUND in $(seq 1 "$ROUNDS"); do
  for proto in $PROTOS; do
    transfer "$proto" ours "$WORK/$proto.ours.$ROUND" &
    transfer "$proto" theirs "$WORK/$proto.theirs.$ROUND" &
  done
  wait
done

for proto in $PROTOS; do
  fails=$(cat "$WORK/$proto".*.* | grep -c fail || true)
  ours=$(cat "$WORK/$proto".ours.* | grep -v fail | median)
  theirs=$(cat "$WORK/$proto".theirs.* | grep -v fail | median)
  printf '%s %d bytes, %d cps, 20 ms, median of %d: zc-xfer %.3f, lrzsz %.3f of the line rate, ratio %.2f%s\n' \
    "$proto" "$BYTES" "$CPS" "$ROUNDS" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" \
    "$([ "$fails" -gt 0 ] && echo ", $fails failed")"
done
