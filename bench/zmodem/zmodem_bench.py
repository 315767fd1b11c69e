#!/usr/bin/env python3
"""Zmodem speed against lrzsz, measured in one run (lrzsz at the line rate too).

Over a pty pair, a 20 MB random file goes
  sz -> zc-xfer receive   against   sz -> rz
  zc-xfer send -> rz      against   sz -> rz
timed until the sender exits, with the CPU seconds of both ends. Then
through zc-relay --cps 11520 (115200 bit/s) a smaller file, reported as
file bytes per second over the line rate. Prints ratios; never fails on time.

usage: zmodem_bench.py [--bin build/bin] [--mb 20] [--slow-kb 256] [--runs 5]
"""
import argparse, os, pty, resource, shutil, statistics, subprocess, sys, tempfile, termios, time, tty


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def raw(fd):
    tty.setraw(fd)


def run_pair(sender, receiver, sender_cwd, receiver_cwd, zc_side):
    """Runs sender and receiver on the two ends of a pty: the receiver on the
    master, the sender on the slave, in every pairing. Both ends' line
    settings are the slave's (a program on the master that sets its line
    sets the slave's), and the sender's settings, XON/XOFF on, would slow the
    kernel's input path of a receiver on the slave; the master's input path
    stays raw. zc_side names the end that is ZubTerm's ('sender', 'receiver'
    or None): it opens the slave by path, or takes the master as an
    inherited descriptor."""
    master, slave = pty.openpty()
    raw(master)
    raw(slave)
    slave_path = os.ttyname(slave)
    devnull = open(os.devnull, 'wb')
    cpu0 = child_cpu()

    def start(argv, cwd, fd):
        if zc_side == 'sender' and fd == slave:
            return subprocess.Popen(argv + ['--device', slave_path], cwd=cwd, stdout=subprocess.PIPE, stderr=devnull)
        if zc_side == 'receiver' and fd == master:
            return subprocess.Popen(argv + ['--fd', str(master)], cwd=cwd, stdout=subprocess.PIPE, stderr=devnull,
                                    pass_fds=(master,))
        return subprocess.Popen(argv, cwd=cwd, stdin=fd, stdout=fd, stderr=devnull)

    # The receiver starts first and gets a moment to open its end, so the
    # time is the transfer's (from the sender's start to its exit).
    r = start(receiver, receiver_cwd, master)
    time.sleep(0.5)
    t0 = time.monotonic()
    s = start(sender, sender_cwd, slave)
    s.wait()
    t = time.monotonic() - t0
    try:
        r.wait(timeout=120)
    except subprocess.TimeoutExpired:
        r.kill()
        r.wait()
    cpu = child_cpu() - cpu0
    os.close(master)
    os.close(slave)
    devnull.close()
    return t, cpu, s.returncode, r.returncode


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
    pairings = {
        'lrzsz': (['sz', 'big.bin'], ['rz'], None),
        'receive': (['sz', 'big.bin'], [xfer, 'receive', '--protocol', 'zmodem', '--dir', None] + quick, 'receiver'),
        'send': ([xfer, 'send', '--protocol', 'zmodem'] + quick + [os.path.join(src, 'big.bin')], ['rz'], 'sender'),
    }
    runs = {k: [] for k in pairings}
    ok = {k: True for k in pairings}
    for _ in range(a.runs):
        for k, (sender, receiver, side) in pairings.items():
            d = fresh(k)
            receiver = [d if x is None else x for x in receiver]
            runs[k].append(run_pair(sender, receiver, src, d, side))
            ok[k] = ok[k] and same(os.path.join(src, 'big.bin'), os.path.join(d, 'big.bin'))
    med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v)) for k, v in runs.items()}

    ref_t, ref_cpu = med['lrzsz']
    print(f"file {a.mb} MB over a pty, median of {a.runs}; lrzsz sz->rz: {ref_t:.2f} s, {ref_cpu:.2f} CPU s "
          f"(ok={ok['lrzsz']})")
    for k in ('receive', 'send'):
        t, cpu = med[k]
        exits = '/'.join(f"{r[2]}:{r[3]}" for r in runs[k])
        print(f"zc-xfer {k:7s}: {t:.2f} s, {cpu:.2f} CPU s; speed ratio {ref_t / t:.2f}, CPU ratio {cpu / ref_cpu:.2f} "
              f"(ok={ok[k]}, exits {exits})")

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
            time.sleep(0.5)
            t0 = time.monotonic()
            peer = subprocess.Popen(['sz', 'slow.bin'], cwd=src, stdin=fb, stdout=fb, stderr=subprocess.DEVNULL)
            peer.wait()
            os.close(fa)
        elif k == 'receive':
            me = subprocess.Popen([xfer, 'receive', '--protocol', 'zmodem', '--device', dev_a, '--dir', d] + quick,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            t0 = time.monotonic()
            peer = subprocess.Popen(['sz', 'slow.bin'], cwd=src, stdin=fb, stdout=fb, stderr=subprocess.DEVNULL)
            peer.wait()
        else:
            peer = subprocess.Popen(['rz'], cwd=d, stdin=fb, stdout=fb, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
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
