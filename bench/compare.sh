#!/usr/bin/env bash
# Runs the project's benchmarks next to their references on this machine and prints two
# tables: work | project | reference | ratio | goal, and the GUI stall of entering slow, hung
# and large folders next to QFileSystemModel.
#
#   bash bench/compare.sh            # ROUNDS=5 by default; about four minutes on two cores once built
#   ROUNDS=3 BUILD_DIR=build-compare bash bench/compare.sh
#   ORV_BENCH_MILLION=1 bash bench/compare.sh   # the GUI stall in 1,000,000 files too (minutes more)
#
# It builds, in Release and in its own build folder (BUILD_DIR, build-compare by default;
# tests off), the benchmark programs and the reference programs of bench/reference/
# (QFileSystemModel in a QTreeView; a bare statx loop), makes a folder of 100,000 entries in
# a temporary folder and runs, in each round, the shell list benchmark and the references
# (QFileSystemModel, `ls -l`, the statx loop) one after the other, the project first in odd
# rounds and last in even ones; figures are the medians of the rounds. The compression
# benchmark runs once with its repetitions interleaved at random (each figure the median of
# its repetitions) and the copy benchmark once (the median of its alternating pairs with
# cp). Benchmarks are found by name patterns; a figure that is missing shows as n/a.
#
# The GUI stall benchmark (reading_bench, built where libfuse3 is) runs once: for each case,
# the time from entering the folder until its rows are in ("in") and the longest gap between
# ticks of a 5 ms timer on the GUI thread until 200 ms after ("stall"), for a folder
# component with a shell list and a shell tree and for QFileSystemModel in a QTreeView, and
# the listings and stat requests of the project that reached the FUSE test file system. Its
# FUSE cases need /dev/fuse and permission to mount and show n/a without them; its local
# folder of 100,000 files is made once in ${TMPDIR:-/tmp} and kept for the next run.
#
# The references run in their faster settings: QFileSystemModel and `ls -l` with TZ=UTC
# (with TZ unset, every time converted to local time looks at /etc/localtime again), `ls`
# with LC_ALL=C. HOME and XDG_* point into the temporary folder while the programs run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-compare}
rounds=${ROUNDS:-5}
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$PWD
fi

echo "building in $build (Release) ..." >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
targets=(shelllist_bench fileops_bench qfsm_reference statx_loop)
known=$(cmake --build "$build" --target help)
if grep -q '^compression_bench:' <<<"$known"; then targets+=(compression_bench); fi
if grep -q '^reading_bench:' <<<"$known"; then targets+=(reading_bench); fi
if ! log=$(cmake --build "$build" --target "${targets[@]}" -j "$(nproc)" 2>&1); then
  echo "$log" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orv-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime

python3 - "$PWD/$build/bench" "$work" "$rounds" <<'PYTHON'
import json, os, re, statistics, subprocess, sys, time

bench, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
ENTRIES = 100000
big = os.path.join(work, "big")
started = time.monotonic()


def say(text):
    print(f"[{time.monotonic() - started:5.0f} s] {text}", file=sys.stderr, flush=True)


def make_folder():
    # The same folder the shell list benchmark makes for itself: one folder in 20, files of
    # a few hundred bytes with dates spread over years, names in no order on the disk.
    os.mkdir(big)
    dfd = os.open(big, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i in range(ENTRIES):
            k = (i * 7919) % ENTRIES
            if i % 20 == 0:
                os.mkdir("Folder %06d" % k, 0o755, dir_fd=dfd)
            else:
                fd = os.open("report-%06d.txt" % k, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=dfd)
                os.ftruncate(fd, (k % 97) * 13)
                t = 1600000000 + k * 37
                os.utime(fd, (t, t))
                os.close(fd)
    finally:
        os.close(dfd)


def run(args, env=None, check=True):
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, text=True)
    if check and p.returncode != 0:
        say(f"{os.path.basename(args[0])} failed ({p.returncode}): {p.stderr.strip()[-400:]}")
        return None
    return p.stdout


def benchmark_json(program, pattern, env=None, extra=()):
    """Runs a Google Benchmark program and returns {name: run} from its JSON output."""
    path = os.path.join(bench, program)
    if not os.access(path, os.X_OK):
        return {}
    out = os.path.join(work, program + ".json")
    if os.path.exists(out):
        os.remove(out)
    run([path, f"--benchmark_filter={pattern}", f"--benchmark_out={out}", "--benchmark_out_format=json", *extra],
        env=env, check=False)
    try:
        with open(out) as f:
            runs = json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        return {}
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    result = {}
    for r in runs:
        if r.get("error_occurred"):
            say(f"{r['name']}: {r.get('error_message')}")
            continue
        if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "median":
            continue
        name = r.get("run_name", r["name"])
        r["real_ms"] = r["real_time"] * scale.get(r.get("time_unit", "ns"), 1e-6)
        result[name] = r
    return result


def find(runs, pattern, exclude=None):
    """The first run whose name matches pattern (and not exclude), as (name, run)."""
    for name, r in runs.items():
        if re.search(pattern, name) and not (exclude and re.search(exclude, name)):
            return name, r
    return None, None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


say(f"making {ENTRIES} entries in {big}")
make_folder()
# Written out before anything is timed, so that no case pays for the kernel's writing back.
os.sync()

# Shell list and its references, alternately, `rounds` times.
LIST_CASES = {
    "chdir": r"^BM_ShellListChDir(/|$)",
    "chdir_size": r"^BM_ShellListChDirSortedBySize",
    "chdir_date": r"^BM_ShellListChDirSortedByDate",
    "click_size": r"^BM_ShellListClickSize",
    "click_date": r"^BM_ShellListClickDate",
    "again_name": r"^BM_ShellListSortAgainByName",
    "again_size": r"^BM_ShellListSortAgainBySize",
    "again_date": r"^BM_ShellListSortAgainByDate",
}
samples = {}


def add(key, value):
    samples.setdefault(key, []).append(value)


def run_list():
    runs = benchmark_json("shelllist_bench", r"ShellList(ChDir|Click|SortAgain)", env={"ORV_BENCH_FOLDER": big})
    for key, pattern in LIST_CASES.items():
        _, r = find(runs, pattern)
        if r:
            add(key, r["real_ms"])
            if key == "chdir" and "bytes_per_row" in r:
                add("list_bytes", r["bytes_per_row"])


def run_references():
    out = run([os.path.join(bench, "qfsm_reference"), big, "--rows", str(ENTRIES), "--sort", "date"])
    if out:
        q = json.loads(out.strip().splitlines()[-1])
        add("qfsm_load", q["load_ms"])
        add("qfsm_bytes", q["bytes_per_row"])
        add("qfsm_sort_date", q["sort_ms"])
    t0 = time.perf_counter()
    if run(["ls", "-l", big], env={"LC_ALL": "C", "TZ": "UTC"}) is not None:
        add("ls", (time.perf_counter() - t0) * 1e3)
    out = run([os.path.join(bench, "statx_loop"), big])
    if out:
        add("statx", json.loads(out.strip().splitlines()[-1])["statx_ms"])


for r in range(rounds):
    say(f"round {r + 1}/{rounds}: shell list and references")
    for step in ((run_list, run_references) if r % 2 == 0 else (run_references, run_list)):
        step()

say("compression (repetitions interleaved)")
comp = benchmark_json("compression_bench", "LZ", extra=("--benchmark_enable_random_interleaving=true",))


def speed(pattern, exclude=None):
    name, r = find(comp, pattern, exclude)
    return (name, r["bytes_per_second"] / 1e6) if r and "bytes_per_second" in r else (None, None)


lz_c = speed(r"^BM_LZCompress/")
lz4_c = speed(r"^BM_LZ4(Fast)?Compress/")
lz_d = speed(r"^BM_LZDecompress/")
lz4_d = speed(r"^BM_LZ4Decompress/")
stream_c = speed(r"(?i)stream", r"(?i)lz4|decompress|deflate|inflate|zlib")
# An lz4 stream (frame) case if the compression benchmark has one, else lz4's block mode.
lz4_stream_c = speed(r"(?i)lz4.*(stream|frame)|(stream|frame).*lz4", r"(?i)decompress")
if lz4_stream_c[1] is None:
    lz4_stream_c = lz4_c
stream_d = speed(r"(?i)stream.*lzdecompress|lzdecompress.*stream", r"(?i)lz4")
lz4_stream_d = speed(r"(?i)lz4.*decompress.*(stream|frame)|lz4.*(stream|frame).*decompress", None)
if lz4_stream_d[1] is None:
    lz4_stream_d = lz4_d

say("copy of 1 GiB next to cp (alternating pairs)")
copy = benchmark_json("fileops_bench", r"^Copy1GiBFile")
_, c = find(copy, r"^Copy1GiBFile")

say("GUI stall (once)")
stall = benchmark_json("reading_bench", r"^BM_GuiStall_")

# The table.
m = {k: median(v) for k, v in samples.items()}
g = m.get


def ratio(a, b):
    return a / b if a is not None and b not in (None, 0) else None


def fmt(v, unit):
    if v is None:
        return "n/a"
    if unit == "ms":
        return f"{v:.0f} ms" if v >= 10 else f"{v:.1f} ms"
    if unit == "s":
        return f"{v:.2f} s"
    if unit == "B":
        return f"{v:.0f} B"
    if unit == "MB/s":
        return f"{v:.0f} MB/s"
    return f"{v:.3g}"


def goal(text, op, limit, value):
    if op is None:
        return text
    if value is None:
        return text + " n/a"
    ok = value <= limit if op == "<=" else value >= limit
    return text + (" yes" if ok else " NO")


rows = []


def row(work_text, project, reference, unit, op=None, limit=None, on="ratio", r=None, goal_text="-"):
    r = ratio(project, reference) if r is None else r
    checked = r if on == "ratio" else project
    rows.append((work_text, fmt(project, unit), fmt(reference, unit), "n/a" if r is None else f"{r:.3f}",
                 goal(goal_text, op, limit, checked)))


row("memory per row, view painted, vs QFileSystemModel", g("list_bytes"), g("qfsm_bytes"), "B", "<=", 512, on="project",
    goal_text="<= 512 B")
row("rows on screen (100,000) vs QFileSystemModel", g("chdir"), g("qfsm_load"), "ms", "<=", 0.10, goal_text="<= 0.10")
row("rows on screen (100,000) vs ls -l", g("chdir"), g("ls"), "ms", "<=", 0.5, goal_text="<= 0.5")
row("first sort by date vs statx loop", g("click_date"), g("statx"), "ms", "<=", 1.2, goal_text="<= 1.2")
row("first sort by size vs statx loop", g("click_size"), g("statx"), "ms", "<=", 1.2, goal_text="<= 1.2")
row("sorting again by date vs by name", g("again_date"), g("again_name"), "ms", "<=", 1.2, goal_text="<= 1.2")
row("sorting again by size vs by name", g("again_size"), g("again_name"), "ms", "<=", 1.2, goal_text="<= 1.2")
row("LZ compress block by block vs lz4 fast", lz_c[1], lz4_c[1], "MB/s", ">=", 0.8, goal_text=">= 0.8")
row("CompressStream vs lz4", stream_c[1], lz4_stream_c[1], "MB/s", ">=", 1.0, goal_text=">= 1.0")
row("LZ decompress block by block vs lz4", lz_d[1], lz4_d[1], "MB/s")
row("DecompressStream vs lz4", stream_d[1], lz4_stream_d[1], "MB/s", ">=", 0.75, goal_text=">= 0.75")
c = c or {}
row("copy 1 GiB vs cp (median of pairs)", c.get("ours_s"), c.get("cp_s"), "s", r=c.get("ratio"))
row("copy 1 GiB vs cp, CPU time (median of pairs)", c.get("ours_cpu_s"), c.get("cp_cpu_s"), "s", r=c.get("cpu_ratio"))
row("entering the folder sorted by size vs by name", g("chdir_size"), g("chdir"), "ms")
row("entering the folder sorted by date vs by name", g("chdir_date"), g("chdir"), "ms")
row("first sort by date vs QFileSystemModel (TZ=UTC)", g("click_date"), g("qfsm_sort_date"), "ms")

head = ("work", "project", "reference", "ratio", "goal")
widths = [max(len(x[i]) for x in rows + [head]) for i in range(len(head))]
line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
print()
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for x in rows:
    print(line(x))
print()
print(f"{rounds} rounds; medians. ratio = project / reference (times, memory), project speed / reference speed (MB/s).")
print(f"compression: {lz_c[0]} / {lz4_c[0]}; {stream_c[0]} / {lz4_stream_c[0]}; {lz_d[0]} / {lz4_d[0]}; {stream_d[0]} / {lz4_stream_d[0]}")

# GUI stall: one row per case.
STALL_CASES = (
    ("2,000 entries, listing takes 3 s (FUSE)", "SlowListing"),
    ("200 entries, 20 ms a stat (FUSE)", "SlowStat"),
    ("200 entries beside a 3 s listing (FUSE)", "BesideSlow"),
    ("200 entries beside a hung folder (FUSE)", "BesideHung"),
    ("hung folder, answers after 15 s (FUSE)", "Hung"),
    ("100,000 files (local)", "Local100000"),
    ("1,000,000 files (local)", "Local1000000"),
    ("a file made in 100,000 (local)", "NewFile100000"),
    ("a file made in 1,000,000 (local)", "NewFile1000000"),
)


def stall_ms(r, key):
    v = r.get(key) if r else None
    if v is None:
        return "n/a"
    return "not in" if v < 0 else fmt(v, "ms")


stall_rows = []
for text, case in STALL_CASES:
    _, r = find(stall, rf"^BM_GuiStall_{case}(/|$)")
    if r is None and case in ("Local1000000", "NewFile1000000"):
        continue  # only with ORV_BENCH_MILLION=1
    counted = "-"
    if r and "listings" in r and "stats" in r:
        counted = f"{r['listings']:.0f} / {r['stats']:.0f}"
    gui = "-"
    if r and "gui_requests" in r and "qfsm_gui_requests" in r:
        gui = f"{r['gui_requests']:.0f} / {r['qfsm_gui_requests']:.0f}"
    stall_rows.append((text, stall_ms(r, "in_ms"), stall_ms(r, "stall_ms"), stall_ms(r, "qfsm_in_ms"),
                       stall_ms(r, "qfsm_stall_ms"), counted, gui))
head = ("GUI stall", "in: project", "stall: project", "in: QFileSystemModel", "stall: QFileSystemModel",
        "listings / stats: project", "GUI-thread requests: project / QFileSystemModel")
widths = [max(len(x[i]) for x in stall_rows + [head]) for i in range(len(head))]
print()
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for x in stall_rows:
    print(line(x))
print()
print("in = from entering the folder until its rows are in (for a file made: from making it until its row is in);")
print("stall = the longest gap between ticks of a 5 ms timer on")
print("the GUI thread until 200 ms after (about 5 ms when it never blocks). One run. listings / stats = the folder's")
print("listings and the stat requests on its entries that reached the FUSE test file system from the project.")
print("GUI-thread requests = the requests the GUI thread itself made on the FUSE test file system (each one a stall")
print("as long as the share takes to answer).")
print(f"whole run {time.monotonic() - started:.0f} s")
PYTHON
