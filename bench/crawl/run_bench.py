#!/usr/bin/env python3
"""Crawl benchmark: pomwix-cli crawl, wget --spider and npm's sitemap-generator-cli side by side.

Generates a wide static site (make_site.py), serves it with nginx on a free loopback port, crawls
it with each tool in turn and prints, per tool: wall seconds, pages found, pages found per second,
CPU seconds (user + system of the tool's processes) and peak resident memory. The npm package is
installed into bench/crawl/npm at run time. Only 127.0.0.1 is contacted.

usage: run_bench.py [--cli PATH] [--sections N] [--leaves N] [--work DIR] [--skip-npm]
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
NPM_PACKAGE = "sitemap-generator-cli@7.5.0"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_measured(cmd, cwd, log, limit=None):
    """Runs cmd to its end, or stops it (SIGINT) after `limit` seconds. Returns
    (wall seconds, cpu seconds, peak RSS in MiB, exit code, stopped at the limit)."""
    with open(log, "wb") as out:
        start = time.monotonic()
        p = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)
        stopped = False
        while True:
            pid, status, ru = os.wait4(p.pid, os.WNOHANG)
            if pid == p.pid:
                break
            if limit is not None and not stopped and time.monotonic() - start > limit:
                p.send_signal(signal.SIGINT)
                stopped = True
            time.sleep(0.01)
        wall = time.monotonic() - start
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status), stopped


def count_locs(path):
    if not os.path.exists(path):
        return 0
    with open(path, encoding="utf-8", errors="replace") as f:
        return len(re.findall(r"<loc>", f.read()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=os.path.join(HERE, "..", "..", "build", "src", "cli", "pomwix-cli"))
    ap.add_argument("--sections", type=int, default=150)
    ap.add_argument("--leaves", type=int, default=150)
    ap.add_argument("--work", default="/tmp/pomwix-crawl-bench")
    ap.add_argument("--skip-npm", action="store_true", help="leave sitemap-generator-cli out")
    ap.add_argument("--npm-limit", type=float, default=60.0,
                    help="seconds after which sitemap-generator-cli is stopped (it fetches about 4 pages/s)")
    a = ap.parse_args()

    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "tmp"))
    subprocess.run([sys.executable, os.path.join(HERE, "make_site.py"), os.path.join(work, "www"),
                    str(a.sections), str(a.leaves)], check=True)
    pages = 1 + a.sections + a.sections * a.leaves

    port = free_port()
    with open(os.path.join(HERE, "nginx.conf.in")) as f:
        conf = f.read().replace("@ROOT@", os.path.join(work, "www")).replace("@PORT@", str(port)).replace("@DIR@", work)
    with open(os.path.join(work, "nginx.conf"), "w") as f:
        f.write(conf)
    nginx = subprocess.Popen(["nginx", "-c", os.path.join(work, "nginx.conf"), "-p", work])
    start_url = f"http://127.0.0.1:{port}/"
    for _ in range(100):
        try:
            urllib.request.urlopen(start_url, timeout=1).read()
            break
        except OSError:
            time.sleep(0.05)
    else:
        nginx.terminate()
        sys.exit("nginx did not start")

    results = []
    try:
        # pomwix-cli: the sitemap page's crawl (depth 3, 6 downloads), with the largest link limit.
        out = os.path.join(work, "pomwix.xml")
        wall, cpu, rss, rc, _ = run_measured(
            [os.path.abspath(a.cli), "crawl", "--url", start_url, "--max-links", "30000", "--out", out,
             "--results", os.path.join(work, "pomwix-results.txt")], work, os.path.join(work, "pomwix.log"))
        with open(os.path.join(work, "pomwix.log"), errors="replace") as f:
            fetched = re.findall(r"pages done (\d+)", f.read())
        results.append(("pomwix-cli crawl", wall, cpu, rss, count_locs(out), rc,
                        f"{fetched[-1] if fetched else '?'} pages fetched", int(fetched[-1]) if fetched else 0))

        # wget: one keep-alive connection; to distance 2 (the pages pomwix fetches) and to distance 3
        # (every page discovered, as pomwix's sitemap lists them).
        for level in ("2", "3"):
            log = os.path.join(work, f"wget{level}.log")
            wall, cpu, rss, rc, _ = run_measured(
                ["wget", "--spider", "-r", "-l", level, "-nv", "-nd", "-P", os.path.join(work, "wget"), start_url],
                work, log)
            with open(log, errors="replace") as f:
                urls = set(re.findall(r"URL: ?(http://127\.0\.0\.1:\d+/\S*)", f.read()))
            results.append((f"wget --spider -r -l {level}", wall, cpu, rss, len(urls), rc,
                            f"{len(urls)} addresses checked (picture and robots.txt included)", len(urls)))

        if not a.skip_npm:
            npm_dir = os.path.join(HERE, "npm")
            tool = os.path.join(npm_dir, "node_modules", ".bin", "sitemap-generator")
            if not os.path.exists(tool):
                subprocess.run(["npm", "install", "--prefix", npm_dir, "--no-audit", "--no-fund", NPM_PACKAGE],
                               check=True, stdout=subprocess.DEVNULL)
            out = os.path.join(work, "npm.xml")
            wall, cpu, rss, rc, stopped = run_measured([tool, "-v", "-f", out, "-d", "3", "-c", "6", start_url],
                                                       work, os.path.join(work, "npm.log"), a.npm_limit)
            with open(os.path.join(work, "npm.log"), errors="replace") as f:
                added = len(re.findall(r"^\[ ADD \]", f.read(), re.M))
            results.append(("sitemap-generator-cli", wall, cpu, rss, max(added, count_locs(out)), rc,
                            f"stopped after {a.npm_limit:.0f} s" if stopped else "", max(added, count_locs(out))))
    finally:
        nginx.send_signal(signal.SIGQUIT)
        nginx.wait(timeout=10)

    print(f"\nsite: {pages} pages within link distance 2 of {start_url} ({a.sections} x {a.leaves})")
    print(f"{'tool':26} {'wall s':>8} {'found':>7} {'fetched':>8} {'fetched/s':>10} {'CPU s':>7} {'CPU ms/page':>12}"
          f" {'peak MiB':>9} {'exit':>5}  note")
    for name, wall, cpu, rss, found, rc, note, fetched in results:
        per_page = cpu * 1000 / fetched if fetched else float("nan")
        print(f"{name:26} {wall:8.2f} {found:7d} {fetched:8d} {fetched / wall:10.0f} {cpu:7.2f} {per_page:12.3f}"
              f" {rss:9.1f} {rc:5d}  {note}")
    by = {r[0]: r for r in results}
    p, w2, w3 = by.get("pomwix-cli crawl"), by.get("wget --spider -r -l 2"), by.get("wget --spider -r -l 3")
    if p and w2 and w3 and p[7] and w2[7]:
        rate_ratio = (p[7] / p[1]) / (w2[7] / w2[1])
        cpu_ratio = (p[2] / p[7]) / (w2[2] / w2[7])
        time_ratio = p[1] / w3[1]
        print(f"\ngoals: fetched/s {rate_ratio:.2f} x wget -l 2 (>= 2), CPU per fetched page {cpu_ratio:.2f} x wget's"
              f" (<= 1), sitemap time {time_ratio:.2f} x wget -l 3 (<= 0.33), peak {p[3]:.1f} MiB (< 64)")


if __name__ == "__main__":
    main()
