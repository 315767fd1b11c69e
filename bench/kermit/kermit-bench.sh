#!/usr/bin/env bash
# Kermit against C-Kermit, both directions, in this run: zc-xfer sending to
# (and receiving from) C-Kermit, against C-Kermit sending to C-Kermit on the
# same line with the same peer settings. Two lines through zc-relay: a slow
# one (40000 cps, 30 ms each way) and one at pty speed. Two peer settings:
# C-Kermit's largest (window 32, packets of 9024) and matched ones (window
# 31, packets of 1024); our side asks for its own largest (27 and 1024)
# either way. Prints each rate and the ratio (ours / C-Kermit's).
#   bench_kermit [SLOW_BYTES [PTY_BYTES [ROUNDS]]]   (default 200000 4000000 1)
# With ROUNDS above 1 each pair is timed that often, alternating who goes
# first, and the medians are shown. ZC_XFER names another zc-xfer to time.
set -euo pipefail
BIN=$(cd "$(dirname "$0")" && pwd)
XFER=${ZC_XFER:-$BIN/zc-xfer}
SLOW_BYTES=${1:-200000}
PTY_BYTES=${2:-4000000}
ROUNDS=${3:-1}
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT

CK="set carrier-watch off, set flow none, set parity none, set file type binary, set file names literal"
CK="$CK, set file collision overwrite, set delay 0, set transfer display none, set block-check 3"

now() { date +%s.%N; }

# One timed transfer; prints its seconds.
#   transfer WHO DIRECTION BYTES WINDOW LENGTH RELAYARGS...
# WHO: ours (zc-xfer on side A) or theirs (C-Kermit on side A); DIRECTION:
# send (side A sends) or receive. C-Kermit on side B gets WINDOW and LENGTH.
transfer() {
  local who=$1 dir=$2 bytes=$3 win=$4 len=$5
  shift 5
  local in="$WORK/in-$bytes" out="$WORK/out"
  rm -rf "$out"
  mkdir -p "$out"
  local peer="$CK, set window $win, set receive packet-length $len, set send packet-length $len"
  local mine="$CK, set window $win, set receive packet-length $len, set send packet-length $len"
  local zc=(--protocol kermit --set KermitMaxLen=1024 --set KermitMaxWindows=27 --set BlockCheckMethod=5
            --set UpcaseFileNames=0)
  local A B relay
  exec 3< <(exec "$BIN/zc-relay" "$@" --seconds 900 2>/dev/null)
  relay=$!
  read -r A <&3
  read -r B <&3
  local t0 t1 side
  if [ "$dir" = send ]; then
    (cd "$out" && exec kermit -Y -C "set line $B, $peer, receive, quit" >/dev/null 2>&1) &
    side=$!
    sleep 0.5
    t0=$(now)
    if [ "$who" = ours ]; then
      "$XFER" send "${zc[@]}" --device "$A" "$in/bench.bin" >/dev/null
    else
      (cd "$in" && kermit -Y -C "set line $A, $mine, send bench.bin, quit" >/dev/null 2>&1)
    fi
  else
    if [ "$who" = ours ]; then
      "$XFER" receive "${zc[@]}" --device "$A" --dir "$out" >/dev/null &
    else
      (cd "$out" && exec kermit -Y -C "set line $A, $mine, receive, quit" >/dev/null 2>&1) &
    fi
    side=$!
    sleep 0.5
    t0=$(now)
    (cd "$in" && kermit -Y -C "set line $B, $peer, send bench.bin, quit" >/dev/null 2>&1)
  fi
  wait "$side"
  t1=$(now)
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  exec 3<&-
  cmp -s "$in/bench.bin" "$out/bench.bin" || { echo "bench_kermit: $who $dir: file differs" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# One line of the table: LABEL BYTES DIRECTION WINDOW LENGTH RELAYARGS...
pair() {
  local label=$1 bytes=$2 dir=$3 win=$4 len=$5
  shift 5
  mkdir -p "$WORK/in-$bytes"
  [ -f "$WORK/in-$bytes/bench.bin" ] || head -c "$bytes" /dev/urandom > "$WORK/in-$bytes/bench.bin"
  local r o t ours=() theirs=()
  for ((r = 0; r < ROUNDS; r++)); do
    if ((r % 2 == 0)); then
      o=$(transfer ours "$dir" "$bytes" "$win" "$len" "$@")
      t=$(transfer theirs "$dir" "$bytes" "$win" "$len" "$@")
    else
      t=$(transfer theirs "$dir" "$bytes" "$win" "$len" "$@")
      o=$(transfer ours "$dir" "$bytes" "$win" "$len" "$@")
    fi
    ours+=("$o")
    theirs+=("$t")
  done
  o=$(printf '%s\n' "${ours[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-9s %-8s peer window %2d length %4d: zc-xfer %8.0f cps, C-Kermit %8.0f cps, ratio %.2f\n' \
    "$label" "$dir" "$win" "$len" "$(echo "$bytes / $o" | bc -l)" "$(echo "$bytes / $t" | bc -l)" \
    "$(echo "$t / $o" | bc -l)"
}

echo "kermit: slow line $SLOW_BYTES bytes (40000 cps, 30 ms), pty speed $PTY_BYTES bytes, $ROUNDS round(s)"
for dir in send receive; do
  for setting in "32 9024" "31 1024"; do
    # shellcheck disable=SC2086
    set -- $setting
    pair slow "$SLOW_BYTES" "$dir" "$1" "$2" --cps 40000 --latency-ms 30
    pair pty "$PTY_BYTES" "$dir" "$1" "$2"
  done
done
