#!/usr/bin/env bash
# ASCII sending with a line pause (and a character pause) over a pty pair:
# zc-xfer against a shell loop that sleeps the same line pause, both in this
# run. Prints both times, the nominal time of the pauses and the ratios.
#   bench_ascii [LINES] [LINE_MS] [CHAR_MS]      (default 40 50 2)
set -euo pipefail
BIN=$(cd "$(dirname "$0")" && pwd)
LINES=${1:-40}
LINE_MS=${2:-50}
CHAR_MS=${3:-2}
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
for i in $(seq 1 "$LINES"); do echo "line $i"; done > "$WORK/text.txt"
BYTES=$(stat -c %s "$WORK/text.txt")
now() { date +%s.%N; }

socat pty,raw,echo=0,link="$WORK/a" pty,raw,echo=0,link="$WORK/b" 2>/dev/null &
sleep 0.5
cat "$WORK/b" > "$WORK/out" &
t0=$(now)
"$BIN/zc-xfer" send --protocol ascii --device "$WORK/a" --set AsciiEOLChar=10 \
  --set AsciiLineDelay="$LINE_MS" --set AsciiCharDelay="$CHAR_MS" "$WORK/text.txt" >/dev/null
t1=$(now)
ours=$(echo "$t1 - $t0" | bc -l)

t0=$(now)
while IFS= read -r line; do
  for ((k = 0; k <= ${#line}; k++)); do sleep "$(echo "$CHAR_MS / 1000" | bc -l)"; done
  printf '%s\n' "$line" > "$WORK/a"
  sleep "$(echo "$LINE_MS / 1000" | bc -l)"
done < "$WORK/text.txt"
t1=$(now)
shell=$(echo "$t1 - $t0" | bc -l)

nominal=$(echo "($LINES * $LINE_MS + $BYTES * $CHAR_MS) / 1000" | bc -l)
printf 'nominal=%.2fs ours=%.2fs shell=%.2fs ours/nominal=%.2f ours/shell=%.2f\n' \
  "$nominal" "$ours" "$shell" "$(echo "$ours / $nominal" | bc -l)" "$(echo "$ours / $shell" | bc -l)"
