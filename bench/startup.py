#!/usr/bin/env python3
"""Start-up and idle memory of the shell beside two bare WebKitGTK windows, in one
run under a private Xvfb display: the lean floor (the shell's own engine set-up, a
small page from a custom secure scheme, the window shown when its script runs),
which the goals are held against, and the engine's defaults. The shell syncs with
the cloud that Q7_CLOUD_URL names, if any (Q7_PG_HOST and Q7_PG_PORT: its database).

Shown: exec to the window's content on screen, read back from the X server by a
client watching the display (the window's pixels no longer one flat fill), and
not before the page's first frame has begun - for the shell, a frame with the
seeded tasks in it ("[startup] ... painted", sent from the frame callback that
begins the first frame with the rows). Memory: the private memory (USS: private
clean and dirty pages) of the process tree (web and network processes included)
three seconds after shown; PSS beside it.

Usage: startup.py SHELL BARE X_MAP_WATCH. Q7_BENCH_RUNS sets the runs per program;
Q7_BENCH_SMAPS=1 adds each process's private memory by mapping.
"""
import json
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

RUNS = int(os.environ.get("Q7_BENCH_RUNS", "7"))
IDLE_AFTER_SHOWN_S = 3.0
SEEDED_TASKS = 40
SYNC_CODE = "BNCH-7Q2K-M4XP-9RWT"
# The cloud the shell syncs with (scripts/bench-startup starts a private one), if any.
CLOUD = {name: os.environ[name] for name in ("Q7_CLOUD_URL", "Q7_CLOUD_PUBLIC_KEY") if os.environ.get(name)}
GOAL_SHOWN = 1.15
GOAL_MEMORY = 1.2


# ------------------------------------------------------------------ processes


def process_stats():
    """Each live process's pid and the fields of its stat line after the command name."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                yield int(entry), f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue


def children_of(pid):
    return [child for child, fields in process_stats() if int(fields[1]) == pid]


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children_of(p))
    return out


MEMORY_KEYS = ("Uss", "Pss", "Pss_Anon", "Pss_File")


def memory_kib(pid):
    """USS, PSS and the PSS's anonymous and file-backed parts, KiB."""
    values = dict.fromkeys(MEMORY_KEYS, 0)
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key = line.split(":")[0]
                if key in values:
                    values[key] = int(line.split()[1])
                elif key in ("Private_Clean", "Private_Dirty"):
                    values["Uss"] += int(line.split()[1])
    except OSError:
        pass
    return values


def mapping_groups(pid):
    """The process's private memory (USS, KiB) by mapping: a file by its name, an
    anonymous mapping by its name if it has one, else by its access rights and size
    (the JS engine's executable region, the allocators' large reservations)."""
    groups, name = {}, None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split()
                if "-" in head[0] and ":" not in head[0]:
                    lo, hi = (int(x, 16) for x in head[0].split("-"))
                    path = " ".join(head[5:]) if len(head) > 5 else ""
                    if path.startswith("/"):
                        name = "file " + os.path.basename(path) + (" (rw)" if "w" in head[1] else "")
                    elif path:
                        name = path
                    else:
                        size = (hi - lo) >> 20
                        bucket = "<1" if size < 1 else ("1-63" if size < 64 else ">=64")
                        name = f"anon {head[1]} {bucket} MiB"
                    groups.setdefault(name, 0)
                elif head[0] in ("Private_Clean:", "Private_Dirty:") and name is not None:
                    groups[name] += int(head[1])
    except OSError:
        pass
    return groups


def process_kind(pid, main_pid):
    if pid == main_pid:
        return "ui process"
    try:
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return "other"
    if comm.startswith("WebKitWebProces"):
        return "web process"
    if comm.startswith("WebKitNetworkPr"):
        return "network process"
    return "other (" + comm + ")"


def stop_group(proc, grace=8):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    # The next run starts once the whole group is gone: helper processes still giving
    # back their memory would weigh on the next program's start, whichever it is.
    deadline = time.monotonic() + grace
    while group_running(proc.pid) and time.monotonic() < deadline:
        time.sleep(0.01)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def group_running(pgid):
    """Whether a process of the group still runs (zombies left unreaped don't count)."""
    return any(int(fields[2]) == pgid and fields[0] not in ("Z", "X") for _, fields in process_stats())


# ------------------------------------------------------------------ the X watcher


class MapWatch:
    """Times of top-level windows being mapped and first holding content, from an X
    client of our own."""

    def __init__(self, binary, env):
        self.proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     start_new_session=True, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("x_map_watch did not start")
        self.maps = []
        self.contents = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) == 3 and parts[1] in ("map", "content"):
                with self.lock:
                    (self.maps if parts[1] == "map" else self.contents).append(float(parts[0]) / 1e3)

    def first_after(self, t, kind="map"):
        with self.lock:
            later = [m for m in (self.maps if kind == "map" else self.contents) if m >= t]
        return min(later) if later else None

    def wait_content(self, t, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            seen = self.first_after(t, "content")
            if seen is not None:
                return seen
            time.sleep(0.01)
        return None

    def stop(self):
        stop_group(self.proc, grace=2)


# ------------------------------------------------------------------ one run


def run_once(command, env, watch):
    """Marks of one start (seconds since exec), the map time seen from outside and
    the memory of the process tree when idle."""
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    marks, assets, page = {}, [], None
    buffer = b""
    deadline = start + 40
    idle_at = None
    try:
        while time.monotonic() < deadline:
            timeout = 0.05 if idle_at is None else max(0.0, idle_at - time.monotonic())
            ready, _, _ = select.select([proc.stdout], [], [], timeout)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                buffer += chunk
                *lines, buffer = buffer.split(b"\n")
                for raw in lines:
                    line = raw.decode(errors="replace")
                    if not line.startswith("[startup] "):
                        continue
                    _, stamp, step, *rest = line.split(" ", 3)
                    at = float(stamp) / 1e3 - start
                    detail = rest[0] if rest else ""
                    if step == "asset":
                        key, stored, served, decode_ms = detail.rsplit(" ", 3)
                        assets.append((at, key, int(stored), int(served), float(decode_ms)))
                    else:
                        marks.setdefault(step, at)
                        if step == "page-report" and page is None:
                            page = json.loads(detail)
                        if step == "settings":
                            marks["settings-text"] = detail
                    if step == "painted" and idle_at is None:
                        idle_at = time.monotonic() + IDLE_AFTER_SHOWN_S
            if idle_at is not None and time.monotonic() >= idle_at:
                break
        if "painted" not in marks:
            raise RuntimeError(f"{command[0]} never painted its page within 40 s")
        mapped_at = watch.first_after(start)
        if mapped_at is None:
            raise RuntimeError(f"{command[0]}: no window was seen mapped")
        content_at = watch.wait_content(start)
        if content_at is None:
            raise RuntimeError(f"{command[0]}: the window was never seen holding content")
        memory = {}
        for pid in tree(proc.pid):
            kind = process_kind(pid, proc.pid)
            values = memory_kib(pid)
            entry = memory.setdefault(kind, dict.fromkeys(MEMORY_KEYS, 0))
            for key, value in values.items():
                entry[key] += value
            if os.environ.get("Q7_BENCH_SMAPS") == "1":
                mappings = entry.setdefault("mappings", {})
                for group, uss_kib in mapping_groups(pid).items():
                    mappings[group] = mappings.get(group, 0) + uss_kib
    finally:
        stop_group(proc)
    marks["x-mapped"] = mapped_at - start
    marks["x-content"] = content_at - start
    marks["shown"] = max(marks["x-content"], marks["painted"])
    # The page's clock is read against the wall clock: its report can wait in the
    # shell's queue while it paints, so the report's arrival minus the page's own
    # "now" would place the page's timeline too late.
    exec_at_wall = start + (time.time() - time.monotonic())
    return {"marks": marks, "assets": assets, "page": page, "memory": memory, "exec_at_wall": exec_at_wall}


# ------------------------------------------------------------------ seeding


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def webdriver(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as response:
        return json.loads(response.read() or b"{}").get("value")


def cloud_sql(statement):
    """Runs a statement on the cloud's database as its owner; the rows' first column."""
    return subprocess.run(["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", os.environ["Q7_PG_HOST"], "-p",
                           os.environ["Q7_PG_PORT"], "-U", "postgres", "-d", "q7", "-c", statement],
                          check=True, capture_output=True, text=True).stdout.split()


def local_tasks_dirty(base, route):
    try:
        return webdriver(base, "POST", route + "/execute/sync", {
            "script": "return JSON.parse(localStorage.getItem('tasks_' + arguments[0]) || '[]').some((t) => t.isDirty);",
            "args": [SYNC_CODE]})
    except OSError:  # the page between two documents
        return True


def seed_tasks(shell_binary, env):
    """Gives the shell's HOME a sync code and tasks, through WebKitWebDriver. With a
    cloud, the code is one the cloud knows and the page uploads the tasks to it before
    the runs, so each start finds its tasks on both sides, as a user's does."""
    if CLOUD:
        cloud_sql(f"INSERT INTO q7_private.sync_codes (code) VALUES ('{SYNC_CODE}') ON CONFLICT DO NOTHING")
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"],
                              env={**env, "Q7_AUTOMATION": "1"}, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    base = f"http://127.0.0.1:{port}"
    try:
        for _ in range(100):
            try:
                webdriver(base, "GET", "/status")
                break
            except OSError:
                time.sleep(0.1)
        session = webdriver(base, "POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": shell_binary, "args": []}}}})
        route = f"/session/{session['sessionId']}"
        now = int(time.time() * 1000)
        tasks = [{"id": f"task_{now - i}_bench{i:04d}", "text": f"Seeded task number {i + 1}",
                  "createdAt": now - i, "updatedAt": now - i, "textUpdatedAt": now - i, "isPinned": i < 3,
                  "sort_order": i, "isDirty": bool(CLOUD)} for i in range(SEEDED_TASKS)]
        webdriver(base, "POST", route + "/execute/sync", {
            "script": "localStorage.setItem('syncCode', arguments[0]);"
                      "localStorage.setItem('tasks_' + arguments[0], arguments[1]);"
                      "if (arguments[2]) setTimeout(() => location.reload(), 0); return true;",
            "args": [SYNC_CODE, json.dumps(tasks), bool(CLOUD)]})
        if CLOUD:
            deadline = time.monotonic() + 60
            while int(cloud_sql(f"SELECT count(*) FROM \"Q7_tasks\" WHERE sync_code = '{SYNC_CODE}'")[0]) < SEEDED_TASKS:
                if time.monotonic() > deadline:
                    raise RuntimeError("the seeded tasks did not reach the cloud within 60 s")
                time.sleep(0.2)
            # Uploaded rows are marked clean in the local store right after.
            while local_tasks_dirty(base, route):
                if time.monotonic() > deadline:
                    raise RuntimeError("the seeded tasks stayed unsynced in the local store")
                time.sleep(0.2)
        program = [p for p in tree(driver.pid) if p != driver.pid and os.path.realpath(
            f"/proc/{p}/exe") == os.path.realpath(shell_binary)] if os.path.exists("/proc") else []
        for pid in program:
            os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if not any(os.path.exists(f"/proc/{p}") for p in program):
                break
            time.sleep(0.1)
        try:
            webdriver(base, "DELETE", route)
        except OSError:
            pass
    finally:
        stop_group(driver, grace=3)


# ------------------------------------------------------------------ report


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def step_table(title, runs, steps):
    """Each step's median length and its share of exec to shown."""
    total = median([r["marks"]["shown"] for r in runs])
    print(f"  {title}: exec to shown {total * 1e3:.0f} ms")
    previous = "exec"
    for label, key in steps:
        lengths = []
        for r in runs:
            m = r["marks"]
            before = 0.0 if previous == "exec" else m.get(previous)
            after = m.get(key)
            if before is not None and after is not None:
                lengths.append(after - before)
        length = median(lengths)
        if length is None:
            continue
        print(f"    {label:<46}{length * 1e3:>8.0f} ms{100 * length / total:>7.0f} %")
        previous = key


def add_page_marks(run):
    """Places the page's own timeline (ms since its navigation start) on the run's clock."""
    page, marks = run["page"], run["marks"]
    if not page:
        return
    if page.get("origin"):
        origin = page["origin"] / 1e3 - run["exec_at_wall"]
    else:
        origin = marks["page-report"] - page["now"] / 1e3
    for key in ("responseEnd", "domInteractive", "domContentLoaded", "load", "rowsAt"):
        if page.get(key):
            marks["page-" + key] = origin + page[key] / 1e3
    scripts = [r for r in page.get("resources", []) if r["name"].endswith(".js")]
    if scripts:
        marks["page-scripts"] = origin + max(r["end"] for r in scripts) / 1e3


def page_timeline(runs):
    """The page's own steps, ms since its navigation start (medians)."""
    pages = [r["page"] for r in runs if r["page"]]
    if not pages:
        return
    steps = [("HTML in", "responseEnd"), ("document interactive", "domInteractive"),
             ("document parsed, scripts run", "domContentLoaded")]
    steps += [(name, "mark:" + name) for name in ("page-module", "hydrated", "tasks-committed", "show-requested")]
    steps += [("rows in the document", "rowsAt"), ("first frame with the tasks begins", "frameAt"),
              ("the page's main thread free again", "now")]

    def value(page, key):
        if key.startswith("mark:"):
            return page.get("marks", {}).get(key[5:])
        return page.get(key) or None

    print("  the page's own timeline (ms since navigation start, medians)")
    for label, key in steps:
        at = median([value(p, key) for p in pages])
        if at is not None:
            print(f"    {label:<46}{at:>8.0f} ms")


def asset_summary(runs):
    run = runs[-1]
    shown = run["marks"]["shown"]
    before = [a for a in run["assets"] if a[0] <= shown]
    after = [a for a in run["assets"] if a[0] > shown]

    def line(label, items):
        stored = sum(a[2] for a in items)
        served = sum(a[3] for a in items)
        decode = sum(a[4] for a in items)
        print(f"    {label:<30}{len(items):>4} entries{stored / 1024:>9.0f} KiB stored"
              f"{served / 1024:>9.0f} KiB served{decode:>8.1f} ms decoding")

    print("  page weight (entries served by the shell)")
    line("before shown", before)
    for kind in (".html", ".js", ".css"):
        line("  of which " + kind, [a for a in before if a[1].endswith(kind)])
    line("  other", [a for a in before if not a[1].endswith((".html", ".js", ".css"))])
    line("after shown (within 3 s)", after)
    decodes = [sum(a[4] for a in r["assets"] if a[0] <= r["marks"]["shown"]) for r in runs]
    print(f"    brotli decoding before shown: median {median(decodes):.1f} ms summed over worker threads"
          f" ({100 * median(decodes) / 1e3 / median([r['marks']['shown'] for r in runs]):.1f} % of exec to shown;"
          " off the main loop)")
    repeated = {}
    for a in run["assets"]:
        repeated[a[1]] = repeated.get(a[1], 0) + 1
    twice = {k: v for k, v in repeated.items() if v > 1}
    print(f"    entries decoded more than once: {len(twice)}" + (f" ({', '.join(sorted(twice))})" if twice else ""))


def memory_table(name, runs):
    kinds = sorted({k for r in runs for k in r["memory"]})
    uss = median([sum(v["Uss"] for v in r["memory"].values()) for r in runs])
    total = median([sum(v["Pss"] for v in r["memory"].values()) for r in runs])
    print(f"  {name}: {uss / 1024:.1f} MiB USS, {total / 1024:.1f} MiB PSS")
    for kind in kinds:
        own = median([r["memory"].get(kind, {}).get("Uss", 0) for r in runs])
        pss = median([r["memory"].get(kind, {}).get("Pss", 0) for r in runs])
        anon = median([r["memory"].get(kind, {}).get("Pss_Anon", 0) for r in runs])
        file_backed = median([r["memory"].get(kind, {}).get("Pss_File", 0) for r in runs])
        print(f"    {kind:<28}USS {own / 1024:>6.1f} MiB{100 * own / uss:>5.0f} %   PSS {pss / 1024:>6.1f} MiB"
              f"   anon {anon / 1024:.1f}  file {file_backed / 1024:.1f}")
    return total


def mapping_table(results, kind, top):
    """USS by mapping of one kind of process, each program's median, largest first."""
    medians = {}
    for name, runs in results.items():
        groups = {g for r in runs for g in r["memory"].get(kind, {}).get("mappings", {})}
        medians[name] = {g: median([r["memory"].get(kind, {}).get("mappings", {}).get(g, 0) for r in runs])
                         for g in groups}
    names = list(results)
    order = sorted({g for m in medians.values() for g in m}, key=lambda g: -max(m.get(g, 0) for m in medians.values()))
    print(f"  {kind}: USS by mapping, KiB (medians)")
    print("    " + f"{'mapping':<44}" + "".join(f"{n[:16]:>17}" for n in names))
    for g in order[:top]:
        print("    " + f"{g[:44]:<44}" + "".join(f"{medians[n].get(g, 0):>17.0f}" for n in names))


SHELL_STEPS = [
    ("exec to main (loading, linking)", "main"),
    ("application context (embedded page table)", "context"),
    ("display and GTK", "gtk"),
    ("web context, extensions", "runtime"),
    ("window and web view created, load started", "window"),
    ("web and network processes up, page requested", "committed"),
    ("page HTML in", "page-responseEnd"),
    ("scripts loaded", "page-scripts"),
    ("document parsed, scripts run", "page-domContentLoaded"),
    ("page start-up until it shows the window", "show"),
    ("window mapped (seen from outside)", "x-mapped"),
    ("content seen on screen, first frame with the tasks", "shown"),
]
BARE_STEPS = [
    ("exec to main (loading, linking)", "main"),
    ("display and GTK", "gtk"),
    ("window and web view created, load started", "window"),
    ("window mapped (seen from outside)", "x-mapped"),
    ("web process up, page committed", "committed"),
    ("content seen on screen, first frame", "shown"),
]
LEAN_STEPS = [
    ("exec to main (loading, linking)", "main"),
    ("display and GTK", "gtk"),
    ("window and web view created, load started", "window"),
    ("web and network processes up, page committed", "committed"),
    ("page script asks for the window", "show"),
    ("window mapped (seen from outside)", "x-mapped"),
    ("content seen on screen, first frame", "shown"),
]
SHELL, LEAN, DEFAULTS = "nv-task-manager", "lean floor", "engine defaults"


def main():
    shell_binary, bare_binary, watch_binary = (os.path.abspath(p) for p in sys.argv[1:4])
    root = tempfile.mkdtemp(prefix="q7-bench-")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    watch = None
    try:
        display = ":" + xvfb.stdout.readline().decode().strip()

        def environment(name):
            home = os.path.join(root, name)
            for d in ("data", "cache", "config", "runtime"):
                os.makedirs(os.path.join(home, d), mode=0o700, exist_ok=True)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
                   "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                   "XDG_CONFIG_HOME": os.path.join(home, "config"),
                   "XDG_RUNTIME_DIR": os.path.join(home, "runtime"), "NO_AT_BRIDGE": "1",
                   "Q7_REPORT_STARTUP": "1"}
            if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
                env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
            return env

        shell_env, bare_env, lean_env = environment("shell"), environment("bare"), environment("lean")
        shell_env.update(CLOUD)
        watch = MapWatch(watch_binary, shell_env)
        seed_tasks(shell_binary, shell_env)
        programs = ((SHELL, [shell_binary], shell_env), (LEAN, [bare_binary, "--lean"], lean_env),
                    (DEFAULTS, [bare_binary], bare_env))
        for _, command, env in programs:
            run_once(command, env, watch)  # warm the file caches and the web caches once
        results = {name: [] for name, _, _ in programs}
        for _ in range(RUNS):  # interleaved, so load on the machine weighs on all alike
            for name, command, env in programs:
                results[name].append(run_once(command, env, watch))
        shell_runs = results[SHELL]
        for run in shell_runs:
            add_page_marks(run)
        if os.environ.get("Q7_BENCH_TRACE") == "1":  # every mark of every run, in order
            for name, runs in results.items():
                for run in runs:
                    steps = sorted((v, k) for k, v in run["marks"].items() if isinstance(v, float))
                    print(name + ": " + "  ".join(f"{k} {v * 1e3:.0f}" for v, k in steps))
                    if run["page"] and name == SHELL:
                        print("  resources: " + "  ".join(f"{r['name']} {r['start']:.0f}-{r['end']:.0f}"
                                                         for r in run["page"]["resources"]))
        rows = [r["page"]["rows"] for r in shell_runs if r["page"]]
        shown = {n: median([r["marks"]["shown"] for r in rs]) for n, rs in results.items()}

        print(f"start-up (exec to content on screen) and idle memory (USS of the process tree "
              f"{IDLE_AFTER_SHOWN_S:.0f} s after shown), {RUNS} interleaved runs each, medians")
        print(f"  the shell's first frame held {min(rows) if rows else 0} of {SEEDED_TASKS} seeded task rows; "
              + (f"the cloud up at {CLOUD['Q7_CLOUD_URL']}, the tasks in it" if CLOUD else "no cloud"))
        print(f"{'program':<26}{'shown ms':>10}{'max ms':>10}{'mapped ms':>11}{'USS MiB':>10}{'PSS MiB':>10}")
        uss, pss = {}, {}
        for name, runs in results.items():
            uss[name] = median([sum(v["Uss"] for v in r["memory"].values()) for r in runs])
            pss[name] = median([sum(v["Pss"] for v in r["memory"].values()) for r in runs])
            print(f"{name:<26}{shown[name] * 1e3:>10.0f}{max(r['marks']['shown'] for r in runs) * 1e3:>10.0f}"
                  f"{median([r['marks']['x-mapped'] for r in runs]) * 1e3:>11.0f}{uss[name] / 1024:>10.1f}"
                  f"{pss[name] / 1024:>10.1f}")
        for floor, goals in ((LEAN, True), (DEFAULTS, False)):
            shown_ratio = shown[SHELL] / shown[floor]
            memory_ratio = uss[SHELL] / uss[floor]
            if goals:
                print(f"ratio start-up vs {floor}   {shown_ratio:.2f}x  (goal <= {GOAL_SHOWN}x)"
                      f"{'' if shown_ratio <= GOAL_SHOWN else '  NOT MET'}")
                print(f"ratio memory   vs {floor}   {memory_ratio:.2f}x  (goal <= {GOAL_MEMORY}x)"
                      f"{'' if memory_ratio <= GOAL_MEMORY else '  NOT MET'}")
            else:
                print(f"ratio start-up vs {floor}  {shown_ratio:.2f}x   memory {memory_ratio:.2f}x")
        # USS counts a library's pages as private only while no other process maps
        # them, so other WebKit programs running meanwhile move it; anonymous memory
        # does not move with them.
        anon = {name: median([sum(v["Pss_Anon"] for v in r["memory"].values()) for r in runs])
                for name, runs in results.items()}
        print(f"anonymous memory MiB: {SHELL} {anon[SHELL] / 1024:.1f}, {LEAN} {anon[LEAN] / 1024:.1f}"
              f" ({anon[SHELL] / anon[LEAN]:.2f}x), {DEFAULTS} {anon[DEFAULTS] / 1024:.1f}")

        print("where the time goes (each step: median length, share of exec to shown)")
        step_table(SHELL, shell_runs, SHELL_STEPS)
        step_table(LEAN, results[LEAN], LEAN_STEPS)
        step_table(DEFAULTS, results[DEFAULTS], BARE_STEPS)
        lags = [r["marks"]["painted"] - (r["page"]["origin"] / 1e3 - r["exec_at_wall"] + r["page"]["frameAt"] / 1e3)
                for r in shell_runs if r["page"] and r["page"].get("origin") and r["page"].get("frameAt")]
        if lags:
            print(f"  the shell had the first frame's report {median(lags) * 1e3:.0f} ms after the page sent it (median)")
        page_timeline(shell_runs)
        asset_summary(shell_runs)
        settings = shell_runs[-1]["marks"].get("settings-text")
        if settings:
            print("  web view settings: " + settings)
        print("where the memory goes (median PSS by process)")
        for name, runs in results.items():
            memory_table(name, runs)
        if os.environ.get("Q7_BENCH_SMAPS") == "1":
            for kind, top in (("web process", 30), ("ui process", 20), ("network process", 12)):
                mapping_table(results, kind, top)
    finally:
        if watch is not None:
            watch.stop()
        os.killpg(xvfb.pid, signal.SIGTERM)
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
