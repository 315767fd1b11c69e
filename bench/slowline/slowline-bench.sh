#!/usr/bin/env bash
# CPU per MB on a slow line: zc-xfer against lrzsz (Xmodem-1K, Ymodem) and
# C-Kermit (Kermit), every transfer through its own zc-relay --cps 40000.
# Kermit with packets of 1000 and a window of 8 at both ends. Each protocol
# both ways: our receiver against the peer's receiver, the peer sending to
# both; our sender against the peer's sender, the peer receiving from both. Ours and the peer's run side by side in each round,
# so both see the same machine. Prints, per protocol and direction, the
# medians over the rounds of the CPU ms per MB of the measured end (user
# plus system) and ours / the peer's: with the process's start, and for
# each further MB (the cost of a one-block transfer taken off).
#   bench_slowline [BYTES] [ROUNDS]      (default 1000000 bytes, 3 rounds)
set -euo pipefail
BIN=$(cd "$(dirname "$0")" && pwd)
BYTES=${1:-1000000}
ROUNDS=${2:-3}
CPS=40000
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in"
head -c "$BYTES" /dev/urandom > "$WORK/in/bench.bin"
# One block's worth: what a transfer costs before its first byte (a start
# of zc-xfer takes tens of ms: the libraries, the settings).
SMALL=1024
head -c "$SMALL" /dev/urandom > "$WORK/in/small.bin"

CK="set carrier-watch off, set flow none, set parity none, set file type binary, set file names literal"
CK="$CK, set delay 0, set transfer display none, set block-check 3, set window 8"
CK="$CK, set receive packet-length 1000, set send packet-length 1000"
# The same long packets and window for ours.
KOPTS="--set KermitMaxLen=1000 --set KermitMaxWindows=8 --set BlockCheckMethod=5"

# lrzsz runs behind socat: it flushes its tty as it exits, which on a pty
# can drop its last reply.
lrzsz() { # dir device command...
  local dir=$1 dev=$2
  shift 2
  (cd "$dir" && exec socat "FILE:$dev,raw,echo=0" "SYSTEM:$*" >/dev/null 2>&1)
}

# Runs the command (argv after the file name) and writes its CPU seconds
# (user, system; to the microsecond, which time(1) does not give) to the
# file. Inside socat's SYSTEM: for lrzsz, so that socat's CPU is not counted.
cat > "$WORK/cpu" <<'PY'
#!/usr/bin/env python3
import resource, subprocess, sys
subprocess.call(sys.argv[2:], stdin=None)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%f %f\n" % (r.ru_utime, r.ru_stime))
PY
chmod +x "$WORK/cpu"

# The command line of one end; $1 protocol, $2 ours|peer, $3 send|receive, $4 device, $5 folder.
end() {
  local proto=$1 who=$2 dir=$3 dev=$4 folder=$5
  if [ "$who" = ours ]; then
    local opts=""
    [ "$proto" = kermit ] && opts=$KOPTS
    if [ "$dir" = send ]; then
      echo "$BIN/zc-xfer send --protocol $proto --device $dev --baud 115200 $opts --set UpcaseFileNames=0 $WORK/in/$FILE"
    else
      # Xmodem carries no name: the file is named.
      local name=""
      [ "$proto" = xmodem-1k ] && name=$folder/$FILE
      echo "$BIN/zc-xfer receive --protocol $proto --device $dev --baud 115200 $opts --dir $folder $name"
    fi
    return
  fi
  case $proto/$dir in
    kermit/send) echo "kermit -Y -C \"set line $dev, $CK, send $FILE, quit\"" ;;
    kermit/receive) echo "kermit -Y -C \"set line $dev, $CK, receive, quit\"" ;;
    ymodem/send) echo "sb -k $FILE" ;;
    ymodem/receive) echo "rb" ;;
    xmodem-1k/send) echo "sx -k $FILE" ;;
    xmodem-1k/receive) echo "rx -c $FILE" ;;
  esac
}

# The measured end's command line with its CPU written to a file; $1
# protocol, $2 ours|peer, $3 CPU file, $4 device, $5 folder, $6 command.
measure() {
  if [ "$2" = peer ] && [ "$1" != kermit ]; then
    echo "lrzsz $5 $4 $WORK/cpu $3 $6"
  else
    echo "$WORK/cpu $3 $6 >/dev/null 2>&1"
  fi
}

# One transfer; $1 protocol, $2 direction of the measured end (send|receive),
# $3 ours|peer for the measured end, $4 result file (CPU seconds or fail),
# $5 the file, $6 its size.
transfer() {
  local proto=$1 dir=$2 who=$3 result=$4 FILE=$5 size=$6 out="$WORK/$1-$2-$3-$5-$ROUND" relay A B other measured
  mkdir -p "$out"
  exec 3< <(exec "$BIN/zc-relay" --cps $CPS --seconds 900 2>/dev/null)
  relay=$!
  read -r A <&3
  read -r B <&3
  # The far end is always the peer; a receiver starts first, as a mailbox's does.
  if [ "$dir" = send ]; then
    other=$(end "$proto" peer receive "$B" "$out")
    measured=$(end "$proto" "$who" send "$A" "$WORK/in")
    [ "$proto" = kermit ] || other="lrzsz $out $B $other"
    (cd "$out" && eval "$other" >/dev/null 2>&1) &
    local far=$!
    sleep 0.5
    (cd "$WORK/in" && eval "$(measure "$proto" "$who" "$out/cpu" "$A" "$WORK/in" "$measured")") || true
    wait "$far" || true
  else
    measured=$(end "$proto" "$who" receive "$B" "$out")
    other=$(end "$proto" peer send "$A" "$WORK/in")
    [ "$proto" = kermit ] || other="lrzsz $WORK/in $A $other"
    (cd "$out" && eval "$(measure "$proto" "$who" "$out/cpu" "$B" "$out" "$measured")") &
    local near=$!
    sleep 0.5
    (cd "$WORK/in" && eval "$other" >/dev/null 2>&1) || true
    wait "$near" || true
  fi
  kill "$relay" 2>/dev/null || true
  exec 3<&-
  # Xmodem pads the last block; the file must start with what was sent.
  if cmp -s -n "$size" "$WORK/in/$FILE" "$out/$FILE" && [ -s "$out/cpu" ]; then
    awk '{print $1 + $2}' "$out/cpu" > "$result"
  else
    echo fail > "$result"
  fi
  rm -rf "$out"
}

median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

PROTOS="xmodem-1k ymodem kermit"
for ROUND in $(seq 1 "$ROUNDS"); do
  for proto in $PROTOS; do
    for dir in receive send; do
      for who in ours peer; do
        transfer "$proto" $dir $who "$WORK/r.$proto.$dir.$who.big.$ROUND" bench.bin "$BYTES" &
        transfer "$proto" $dir $who "$WORK/r.$proto.$dir.$who.small.$ROUND" small.bin "$SMALL" &
      done
    done
  done
  wait
done

# CPU ms per MB of one result set: with the start ($1 = all) or each
# further MB, the small transfer's cost taken off ($1 = further).
permb() { # how protocol direction who
  local big small
  big=$(cat "$WORK/r.$2.$3.$4.big".* | { grep -v fail || true; } | median)
  small=$(cat "$WORK/r.$2.$3.$4.small".* | { grep -v fail || true; } | median)
  if [ "$1" = all ]; then
    echo "$big * 1000 / ($BYTES / 1048576)" | bc -l
  else
    echo "($big - $small) * 1000 / (($BYTES - $SMALL) / 1048576)" | bc -l
  fi
}

for proto in $PROTOS; do
  peer=lrzsz
  [ "$proto" = kermit ] && peer=C-Kermit
  for dir in receive send; do
    fails=$(cat "$WORK/r.$proto.$dir".*.*.* | grep -c fail || true)
    oa=$(permb all "$proto" $dir ours)
    pa=$(permb all "$proto" $dir peer)
    of=$(permb further "$proto" $dir ours)
    pf=$(permb further "$proto" $dir peer)
    printf '%s %s, %d bytes, %d cps, median of %d: CPU ms/MB zc-xfer %.0f, %s %.0f, ratio %.2f; each further MB (start taken off): zc-xfer %.0f, %s %.0f, ratio %.2f%s\n' \
      "$proto" "$dir" "$BYTES" "$CPS" "$ROUNDS" "$oa" "$peer" "$pa" "$(echo "$oa / ($pa + 0.000001)" | bc -l)" \
      "$of" "$peer" "$pf" "$(echo "$of / ($pf + 0.000001)" | bc -l)" "$([ "$fails" -gt 0 ] && echo ", $fails failed")"
  done
done
