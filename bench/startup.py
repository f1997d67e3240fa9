#!/usr/bin/env python3
"""Start-up time (exec to page loaded) and peak memory of the shell and of a bare
WebKitGTK window, side by side, under a private Xvfb display."""
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("Q7_BENCH_RUNS", "5"))


def children_of(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                kids.append(int(entry))
        except OSError:
            pass
    return kids


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children_of(p))
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(command, ready_text, env):
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    ready_at = None
    peak = 0
    buffer = b""
    deadline = start + 30
    settle_until = None
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.05)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            buffer += chunk
            if ready_at is None and ready_text in buffer:
                ready_at = time.monotonic()
                settle_until = ready_at + 1.0
        peak = max(peak, sum(pss_kib(p) for p in tree(proc.pid)))
        if settle_until is not None and time.monotonic() > settle_until:
            break
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    if ready_at is None:
        raise RuntimeError(f"{command[0]} never reported a loaded page")
    return ready_at - start, peak


def main():
    shell_binary, bare_binary = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="q7-bench-")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        display = ":" + xvfb.stdout.readline().decode().strip()
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "Q7_REPORT_READY": "1",
        }
        results = {}
        for name, command, marker in (
            ("nv-task-manager", [shell_binary], b"[framework] page ready"),
            ("bare WebKitGTK window", [bare_binary], b"page ready"),
        ):
            measure(command, marker, env)  # warm the caches once
            times, peaks = [], []
            for _ in range(RUNS):
                t, m = measure(command, marker, env)
                times.append(t)
                peaks.append(m)
            results[name] = (times, peaks)
        print(f"start-up to page loaded and peak memory (PSS of the process tree), {RUNS} runs each")
        print(f"{'program':<24}{'median s':>10}{'max s':>10}{'peak MiB':>12}")
        for name, (times, peaks) in results.items():
            print(f"{name:<24}{statistics.median(times):>10.3f}{max(times):>10.3f}{max(peaks) / 1024:>12.1f}")
    finally:
        os.killpg(xvfb.pid, signal.SIGTERM)
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
