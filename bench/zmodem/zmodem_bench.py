#!/usr/bin/env python3
"""Zmodem speed against lrzsz, measured in one run.

A 20 MB random file over a pty pair. The primary figures have our side where
a user has it, on the tty side of the pair (a serial port is a tty), the peer
on the master, against rz / sz in the very same place:
  sz -> zc-xfer receive   against   sz -> rz       (time: the sender's exit)
  zc-xfer send -> rz      against   sz -> rz       (time: our exit)
with the CPU seconds per MB of our end and of the lrzsz program in its place.
A second line has our side on the master (the receiver on the master in every
pairing). Then through zc-relay --cps 11520 (115200 bit/s) a smaller file,
reported as file bytes per second over the line rate. Medians of --runs
interleaved runs; prints ratios, never fails on time.

usage: zmodem_bench.py [--bin build/bin] [--mb 20] [--slow-kb 256] [--runs 5]
"""
import argparse, os, pty, shutil, statistics, subprocess, sys, tempfile, time, tty


def raw(fd):
    tty.setraw(fd)


def reap(p, timeout=None):
    """Waits for p (killed after timeout seconds); its CPU seconds."""
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        pid, status, ru = os.wait4(p.pid, 0 if deadline is None else os.WNOHANG)
        if pid:
            p.returncode = os.waitstatus_to_exitcode(status)
            return ru.ru_utime + ru.ru_stime
        if time.monotonic() > deadline:
            p.kill()
            deadline = None
        else:
            time.sleep(0.02)


def run_pair(sender, receiver, sender_cwd, receiver_cwd, zc_side, receiver_on_tty, timed):
    """Runs sender and receiver on the two ends of a pty; receiver_on_tty puts
    the receiver on the slave (the sender on the master), else the other way
    round. zc_side names the end that is ZubTerm's ('sender', 'receiver' or
    None): on the slave it opens the device by path, on the master it takes
    an inherited descriptor. timed ('sender' or 'receiver') names the end
    whose exit ends the time. Returns the time, the CPU seconds of the
    receiver and of the sender, and both exit codes."""
    master, slave = pty.openpty()
    raw(master)
    raw(slave)
    slave_path = os.ttyname(slave)
    devnull = open(os.devnull, 'wb')

    def start(argv, cwd, fd, zc):
        if zc and fd == slave:
            return subprocess.Popen(argv + ['--device', slave_path], cwd=cwd, stdout=subprocess.PIPE, stderr=devnull)
        if zc:
            return subprocess.Popen(argv + ['--fd', str(master)], cwd=cwd, stdout=devnull, stderr=devnull,
                                    pass_fds=(master,))
        return subprocess.Popen(argv, cwd=cwd, stdin=fd, stdout=fd, stderr=devnull)

    rfd, sfd = (slave, master) if receiver_on_tty else (master, slave)
    # The receiver starts first and gets time to open its end and send its
    # first header, so the time is the transfer's (from the sender's start).
    r = start(receiver, receiver_cwd, rfd, zc_side == 'receiver')
    time.sleep(1.5)
    t0 = time.monotonic()
    s = start(sender, sender_cwd, sfd, zc_side == 'sender')
    first, second = (s, r) if timed == 'sender' else (r, s)
    cpu = {first: reap(first)}
    t = time.monotonic() - t0
    # sz flushes the line as it leaves, at times before rz has read its
    # "OO"; rz then waits long for it with its work done. Not waited for.
    cpu[second] = reap(second, 5)
    os.close(master)
    os.close(slave)
    devnull.close()
    return t, cpu[r], cpu[s], s.returncode, r.returncode


def same(a, b):
    with open(a, 'rb') as x, open(b, 'rb') as y:
        return x.read() == y.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', default=os.path.join(os.path.dirname(__file__), '..', '..', 'build', 'bin'))
    ap.add_argument('--mb', type=int, default=20)
    ap.add_argument('--slow-kb', type=int, default=256)
    ap.add_argument('--runs', type=int, default=5)
    a = ap.parse_args()
    xfer = os.path.abspath(os.path.join(a.bin, 'zc-xfer'))
    relay = os.path.abspath(os.path.join(a.bin, 'zc-relay'))
    work = tempfile.mkdtemp(prefix='zmodem-bench-')
    src = os.path.join(work, 'src')
    os.mkdir(src)
    with open(os.path.join(src, 'big.bin'), 'wb') as f:
        f.write(os.urandom(a.mb << 20))
    # The last answer of the peers may be lost on a pty; do not wait for it.
    quick = ['--set', 'FinishWait=18', '--set', 'ZmodemFinishRetry=0']

    def fresh(name):
        d = os.path.join(work, name)
        shutil.rmtree(d, ignore_errors=True)
        os.mkdir(d)
        return d

    # The machine's other work shows in single runs: each pairing runs
    # --runs times, interleaved, and the medians are compared.
    rz = ['rz', '-y', '-q']
    sz = ['sz', '-y', '-q', 'big.bin']
    zrecv = [xfer, 'receive', '--protocol', 'zmodem', '--dir', None] + quick
    zsend = [xfer, 'send', '--protocol', 'zmodem'] + quick + [os.path.join(src, 'big.bin')]
    # name: sender, receiver, ZubTerm's end, receiver on the tty, timed end, our end
    pairings = {
        'tty rz': (sz, rz, None, True, 'sender', 'receiver'),
        'tty receive': (sz, zrecv, 'receiver', True, 'sender', 'receiver'),
        'tty sz': (sz, rz, None, False, 'sender', 'sender'),
        'tty send': (zsend, rz, 'sender', False, 'sender', 'sender'),
        'master rz': (sz, rz, None, False, 'sender', 'receiver'),
        'master receive': (sz, zrecv, 'receiver', False, 'sender', 'receiver'),
        'master send': (zsend, rz, 'sender', True, 'sender', 'sender'),
    }
    runs = {k: [] for k in pairings}
    ok = {k: True for k in pairings}
    for _ in range(a.runs):
        for k, (sender, receiver, side, on_tty, timed, _) in pairings.items():
            d = fresh(k.replace(' ', '-'))
            receiver = [d if x is None else x for x in receiver]
            runs[k].append(run_pair(sender, receiver, src, d, side, on_tty, timed))
            ok[k] = ok[k] and same(os.path.join(src, 'big.bin'), os.path.join(d, 'big.bin'))

    def med(k, end):
        i = 1 if end == 'receiver' else 2
        return statistics.median(r[0] for r in runs[k]), statistics.median(r[i] for r in runs[k]) / a.mb

    def line(title, ours, theirs, peer):
        end = pairings[ours][5]
        t, cpu = med(ours, end)
        rt, rcpu = med(theirs, end)
        exits = '/'.join(f"{r[3]}:{r[4]}" for r in runs[ours])
        print(f"{title}: zc-xfer {t:.2f} s, {cpu * 1000:.1f} CPU ms/MB; {peer} {rt:.2f} s, {rcpu * 1000:.1f} CPU ms/MB; "
              f"speed ratio {rt / t:.2f}, CPU ratio {cpu / rcpu:.2f} (ok={ok[ours] and ok[theirs]}, exits {exits})")

    print(f"file {a.mb} MB over a pty, median of {a.runs}")
    line("receive from sz, ours on the tty side", 'tty receive', 'tty rz', 'rz')
    line("send to rz, ours on the tty side     ", 'tty send', 'tty sz', 'sz')
    line("receive from sz, ours on the master  ", 'master receive', 'master rz', 'rz')
    line("send to rz, ours on the master       ", 'master send', 'tty rz', 'sz')

    # Line rate: 11520 characters per second through the relay.
    with open(os.path.join(src, 'slow.bin'), 'wb') as f:
        f.write(os.urandom(a.slow_kb << 10))
    for k in ('lrzsz', 'receive', 'send'):
        d = fresh('slow-' + k)
        rp = subprocess.Popen([relay, '--cps', '11520'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        dev_a = rp.stdout.readline().strip()
        dev_b = rp.stdout.readline().strip()
        fb = os.open(dev_b, os.O_RDWR | os.O_NOCTTY)
        raw(fb)
        if k == 'lrzsz':
            fa = os.open(dev_a, os.O_RDWR | os.O_NOCTTY)
            raw(fa)
            me = subprocess.Popen(['rz'], cwd=d, stdin=fa, stdout=fa, stderr=subprocess.DEVNULL)
            time.sleep(1.5)
            t0 = time.monotonic()
            peer = subprocess.Popen(['sz', 'slow.bin'], cwd=src, stdin=fb, stdout=fb, stderr=subprocess.DEVNULL)
            peer.wait()
            os.close(fa)
        elif k == 'receive':
            me = subprocess.Popen([xfer, 'receive', '--protocol', 'zmodem', '--device', dev_a, '--dir', d] + quick,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            time.sleep(1.5)
            t0 = time.monotonic()
            peer = subprocess.Popen(['sz', 'slow.bin'], cwd=src, stdin=fb, stdout=fb, stderr=subprocess.DEVNULL)
            peer.wait()
        else:
            peer = subprocess.Popen(['rz'], cwd=d, stdin=fb, stdout=fb, stderr=subprocess.DEVNULL)
            time.sleep(1.5)
            t0 = time.monotonic()
            me = subprocess.Popen([xfer, 'send', '--protocol', 'zmodem', '--device', dev_a] + quick +
                                  [os.path.join(src, 'slow.bin')], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            me.wait()
        t = time.monotonic() - t0
        for p in (peer, me):
            try:
                p.wait(timeout=60)
            except subprocess.TimeoutExpired:
                p.kill()
        rp.kill()
        rp.wait()
        os.close(fb)
        ok = same(os.path.join(src, 'slow.bin'), os.path.join(d, 'slow.bin'))
        print(f"115200 bit/s {k:7s}: {(a.slow_kb << 10) / t / 11520:.3f} of the line rate (ok={ok})")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
