#!/usr/bin/env python3
"""Load: RUNS velmora-updater --unattended at once, each bringing its own copy of an older installation
up to date, against one nginx on loopback that holds every address to CONNS connections being served
(limit_conn, 503 over it) and RATE requests a second with a burst of BURST (limit_req, 429 over it),
both answers with Retry-After. Then the same fetches by RUNS curl processes (--retry, four transfers
at a time each) against the same server. Prints, side by side: the wall time, the requests, the refused
requests, the peak rate of requests a second (all, and answered 200) from nginx's access log, and each
run's retries (its requests beyond one a file).

Every updater must end with 0 and leave its files byte for byte the release's; every curl must end with
0 and bring every file whole.

Usage: load_updaters [--runs N] [--files N] [--conns N] [--rate N] [--burst N] [--retry-after S] [--link RATE]
                     [--retries N] [--build DIR] [--keep]
"""
import argparse
import collections
import filecmp
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

NAME = "Velmora 9.00"
BUILD = "@CMAKE_BINARY_DIR@"  # the build folder, set when CMake copies the script there


def options():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--runs", type=int, default=100)
    p.add_argument("--files", type=int, default=20, help="files of the older release; half change, two are added, one goes")
    p.add_argument("--conns", type=int, default=20)
    p.add_argument("--rate", type=int, default=50)
    p.add_argument("--burst", type=int, default=50)
    p.add_argument("--retry-after", type=int, default=2)
    p.add_argument("--link", default="512k", help="nginx's limit_rate for each answer: a link's pace, so that answers take time")
    p.add_argument("--retries", type=int, help="the updaters' --retries (their own default when not given)")
    p.add_argument("--build", default=BUILD if not BUILD.startswith("@") else "build")
    p.add_argument("--keep", action="store_true", help="keep the work folder (the runs' logs, nginx's log) and say where")
    return p.parse_args()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port):
    for _ in range(500):
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.01)
    sys.exit("nginx did not start")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def author(work, build, files):
    """Releases 840 and 900 authored by velmora-mkdisc, signed with the build's key. Returns the two
    release folders and the disc."""
    rng = random.Random(31)
    old, new = os.path.join(work, "840"), os.path.join(work, "900")
    for i in range(files):
        data = rng.randbytes(rng.randint(20000, 120000))
        write(os.path.join(old, "Aircraft", "plane %02d.acf" % i), data)
        if i == files - 1:
            continue  # withdrawn in 900
        write(os.path.join(new, "Aircraft", "plane %02d.acf" % i), data if i % 2 else rng.randbytes(len(data)))
    for i in range(2):
        write(os.path.join(new, "Scenery", "tile %d.dsf" % i), rng.randbytes(60000))
    disc = os.path.join(work, "disc")
    subprocess.run([os.path.join(build, "tools/mkdisc/velmora-mkdisc"), "--name", NAME, "--release", "840=" + old,
                    "--release", "900=" + new, "--sign", os.path.join(build, "keys/build.key"), disc],
                   check=True, stdout=subprocess.DEVNULL)
    return old, new, disc


def start_nginx(work, args):
    """One nginx serving the disc under any prefix /rNNN/ (a run's own, so that the log tells the runs
    apart), with the limits. Returns its process and port."""
    port = free_port()
    www = os.path.join(work, "www")
    conf = os.path.join(work, "nginx.conf")
    temps = "".join("  %s_temp_path %s/%s;\n" % (t, work, t) for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    with open(conf, "w") as f:
        f.write(f"""daemon off; master_process off; worker_processes 1;
error_log {work}/error.log; pid {work}/nginx.pid;
events {{ worker_connections 4096; }}
http {{
  log_format load '$msec $status "$request"';
  access_log {work}/access.log load;
{temps}  default_type application/octet-stream; sendfile on; keepalive_timeout 5;
  limit_conn_zone $binary_remote_addr zone=conns:1m;
  limit_req_zone $binary_remote_addr zone=rate:1m rate={args.rate}r/s;
  limit_conn_status 503; limit_req_status 429;
  map $status $retry_after {{ 429 {args.retry_after}; 503 {args.retry_after}; default ""; }}
  server {{
    listen 127.0.0.1:{port}; root {www};
    limit_conn conns {args.conns}; limit_req zone=rate burst={args.burst} nodelay; limit_rate {args.link};
    add_header Retry-After $retry_after always;
    location ~ ^/r[0-9]+/ {{ rewrite ^/r[0-9]+/(.*)$ /$1 break; }}
  }}
}}
""")
    server = subprocess.Popen(["/usr/sbin/nginx", "-p", work, "-c", conf])
    wait_for_port(port)
    return server, port


def publish(disc, www):
    shutil.copytree(os.path.join(disc, NAME), www)
    shutil.copy(os.path.join(disc, "dvd_version.txt"), www)


def read_log(path, since):
    """The requests logged since a time: (time, status, run prefix, path)."""
    out = []
    with open(path) as f:
        for line in f:
            at, status, request = line.split(" ", 2)
            if float(at) < since:
                continue
            target = request.split(" ")[1]
            out.append((float(at), int(status), target.split("/")[1], target))
    return out


def figures(log, wall):
    per_second = collections.Counter(int(at) for at, _, _, _ in log)
    served = collections.Counter(int(at) for at, status, _, _ in log if status == 200)
    per_run = collections.defaultdict(list)
    for _, _, run, target in log:
        per_run[run].append(target)
    retries = sorted(len(targets) - len(set(targets)) for targets in per_run.values())
    return {
        "wall time (s)": "%.1f" % wall,
        "requests": str(len(log)),
        "refused (429 / 503)": "%d / %d" % (sum(s == 429 for _, s, _, _ in log), sum(s == 503 for _, s, _, _ in log)),
        "peak requests a second": str(max(per_second.values())),
        "peak answered 200 a second": str(max(served.values())),
        "mean requests a second": "%.1f" % (len(log) / max(wall, 1e-9)),
        "retries a run: min / median / max": "%d / %g / %d" % (retries[0], statistics.median(retries), retries[-1]),
    }, retries


def files_of(root):
    """Every file below a folder, by its path there (the installation's empty folders aside)."""
    return {os.path.relpath(os.path.join(r, n), root): os.path.join(r, n) for r, _, names in os.walk(root) for n in names}


def same_files(dest, release):
    got, want = files_of(dest), files_of(release)
    return got.keys() == want.keys() and all(filecmp.cmp(got[k], want[k], shallow=False) for k in want)


def run_updaters(work, build, old, new, port, runs, retries):
    procs = []
    for i in range(runs):
        run = os.path.join(work, "updater", "%03d" % i)
        dest = os.path.join(run, NAME)
        shutil.copytree(old, dest)
        home = os.path.join(run, "home")
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        os.makedirs(os.path.join(run, "tmp"))
        with open(os.path.join(run, "servers.txt"), "w") as f:
            f.write("I\n900 version\nSERVERS\nSERVER 127.0.0.1:%d /r%03d/ Loaded\n" % (port, i))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_CACHE_HOME=home + "/.cache",
                   XDG_STATE_HOME=home + "/.local/state", XDG_RUNTIME_DIR=home + "/run", TMPDIR=run + "/tmp")
        env.pop("DISPLAY", None)
        cmd = [build + "/velmora-updater", "--unattended", "--accept_eula", "--servers=" + run + "/servers.txt",
               "--log=" + run + "/log.txt", dest]
        if retries:
            cmd.insert(1, "--retries=%d" % retries)
        procs.append((run, dest, cmd, env))
    start = time.time()
    running = [(run, dest, subprocess.Popen(cmd, env=env, stdout=open(run + "/out.txt", "w"), stderr=subprocess.STDOUT))
               for run, dest, cmd, env in procs]
    codes = [(run, dest, p.wait()) for run, dest, p in running]
    wall = time.time() - start
    bad = [run for run, dest, code in codes if code != 0 or not same_files(dest, new)]
    return start, wall, bad, collections.Counter(code for _, _, code in codes)


def update_targets(old, new):
    """What an update from the older release asks for: the marker, the signature, the list of SHA-256
    signatures, the directory file and the archive of every file that is new or changed."""
    targets = ["dvd_version.txt", "directory.sig", "directory.sha256", "directory.txt.zip"]
    for root, _, names in os.walk(new):
        for n in names:
            rel = os.path.relpath(os.path.join(root, n), new)
            was = os.path.join(old, rel)
            if not os.path.exists(was) or not filecmp.cmp(was, os.path.join(new, rel), shallow=False):
                targets.append(NAME + "/" + rel + ".zip")
    return targets


def run_curls(work, port, runs, www, targets):
    procs = []
    start = time.time()
    for i in range(runs):
        out = os.path.join(work, "curl", "%03d" % i)
        os.makedirs(out)
        cmd = ["curl", "--silent", "--show-error", "--fail", "--retry", "30", "--parallel", "--parallel-max", "4"]
        for n, t in enumerate(targets):
            cmd += ["-o", os.path.join(out, str(n)), "http://127.0.0.1:%d/r%03d/%s" % (port, i, t.replace(" ", "%20"))]
        procs.append((out, subprocess.Popen(cmd, stderr=open(out + ".err", "w"))))
    codes = [(out, p.wait()) for out, p in procs]
    wall = time.time() - start
    bad = [out for out, code in codes if code != 0 or not all(
        filecmp.cmp(os.path.join(out, str(n)), os.path.join(www, t), shallow=False) for n, t in enumerate(targets))]
    return start, wall, bad, collections.Counter(code for _, code in codes)


def main():
    args = options()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="velmora-load-", dir=os.environ.get("TMPDIR") or "/tmp")
    server = None
    try:
        old, new, disc = author(work, build, args.files)
        www = os.path.join(work, "www")
        publish(disc, www)
        server, port = start_nginx(work, args)
        print("%d runs, nginx: limit_conn %d, limit_req %d r/s burst %d, Retry-After %d s, limit_rate %s" %
              (args.runs, args.conns, args.rate, args.burst, args.retry_after, args.link), flush=True)

        start, wall, bad, our_codes = run_updaters(work, build, old, new, port, args.runs, args.retries)
        time.sleep(1)  # nginx logs a request once it has answered it
        ours, our_retries = figures(read_log(work + "/access.log", start), wall)
        targets = update_targets(old, new)
        curl_start, curl_wall, curl_bad, their_codes = run_curls(work, port, args.runs, www, targets)
        time.sleep(1)
        theirs, their_retries = figures(read_log(work + "/access.log", curl_start), curl_wall)

        print("\n%-36s %22s %22s" % ("", "velmora-updater", "curl --retry (%d files)" % len(targets)))
        for key in ours:
            print("%-36s %22s %22s" % (key, ours[key], theirs[key]))
        print("%-36s %22s %22s" % ("runs that failed", len(bad), len(curl_bad)))
        tally = lambda codes: ", ".join("%d: %d" % (code, n) for code, n in sorted(codes.items()))
        print("%-36s %22s %22s" % ("exit code: runs", tally(our_codes), tally(their_codes)))
        print("\nretries of each run, velmora-updater:", " ".join(map(str, our_retries)))
        print("retries of each run, curl:           ", " ".join(map(str, their_retries)))
        for run in bad[:5]:
            print("\nfailed:", run, open(run + "/out.txt").read()[-2000:])
        return 1 if bad else 0
    finally:
        if server:
            server.terminate()
            server.wait()
        if args.keep:
            print("kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
