#!/usr/bin/env python3
"""Benchmarks of the real kcfg binary in a pseudo-terminal.

Every figure is printed next to a limit measured in the same run (a minimal C
program, the floor of the list edit, the least bytes, the block count), as a
ratio. Times are medians over repeated runs; kcfg and its limit run in turn,
and a time ratio is the median of the ratios of the runs (or rounds) taken
side by side, so that a change in the machine's load hits both. kcfg and the
programs it is set against in a terminal (minframe, floor) are timed alike:
started by ptydrive in its pseudo-terminal, from the key (or the fork) to the
text on the screen. Nothing here asserts: the goals are printed beside the
ratios. Called by bench/run, which builds what it needs.
"""

import argparse
import datetime
import math
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

MENU_END = r":)\r\n\r\n"  # the menu's last line, its line end and the empty line
MENU_END_BYTES = b":)\r\n\r\n"

# One menu pass as the program's menu draws it: (operation, text).
MENU_PASS = [
    ("ClearScreen", None),
    ("WriteColor", "`2"),
    ("WriteColorLn", "`2Welcome to `@The castle of the `$Kelvothar `@configuration program"),
    ("WriteLineEnd", None),
    ("WriteLineEnd", None),
    ("WriteText", "                              Menu"),
    ("WriteLineEnd", None),
    ("WriteColorLn", "`@-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2"),
    ("WriteColorLn", "`%C`2)onfigure  <--- Do First `@(`%ALWAYS`@)`2"),
    ("WriteColorLn", "`%I`2)nstall    <--- Do Second"),
    ("WriteColorLn", "`0U`2)ninstall  <--- Only LAMERS use this <G> Just kidding"),
    ("WriteColorLn", "`%Q`2)uit       <--- Do last... :)"),
    ("WriteLineEnd", None),
]
COLOR_CODES = set("1234567890!@#$%")


def console_operations(passes):
    """Console operations of one menu pass: (that write, that only set a colour)."""
    writing = colour = 0
    for op, text in passes:
        if op in ("WriteColor", "WriteColorLn"):
            pieces = re.split(r"`[1-90!@#$%]", text)
            colour += len(re.findall(r"`[1-90!@#$%]", text))
            writing += sum(1 for p in pieces if p)
            writing += op == "WriteColorLn"
        else:
            writing += 1
    return writing, colour


class Tools:
    def __init__(self, work, src, kcfg, base=None):
        self.work, self.src, self.kcfg, self.base = work, src, kcfg, base
        self.ptydrive = os.path.join(work, "ptydrive")
        self.floor = os.path.join(work, "floor")
        self.spawntime = os.path.join(work, "spawntime")
        self.minframe = os.path.join(work, "minframe")
        self.safereplace = os.path.join(work, "safereplace")
        self.strace = shutil.which("strace")

    def compile(self, name, *extra):
        out = os.path.join(self.work, name)
        subprocess.run(["cc", "-O2", "-Wall", "-o", out, os.path.join(self.src, name + ".c"),
                        *extra], check=True)

    def drive(self, steps, program, cwd=None, dump=None, timeout=10, limit_kib=None,
              statuses=(0,)):
        args = [self.ptydrive, "-t", str(timeout)]
        if cwd:
            args += ["-d", cwd]
        if limit_kib:
            args += ["-l", str(limit_kib)]
        if dump:
            args += ["-o", dump]
        args += steps + ["--"] + program
        res = subprocess.run(args, capture_output=True, text=True)
        if res.returncode != 0:
            sys.exit(f"bench: ptydrive failed ({res.returncode}): {res.stderr.strip()}")
        values = {}
        for line in res.stdout.splitlines():
            key, value = line.rsplit(" ", 1)
            values.setdefault(key, []).append(int(value))
        if values.get("status", [None])[0] not in statuses:
            sys.exit(f"bench: {program[-1]} ended with status {values.get('status')}")
        return values


def menu_steps(keys):
    """Steps: the first menu, then for each key its redrawn menu, then q."""
    steps = ["wait", MENU_END, "time", "start"]
    for k in keys:
        steps += ["send", k, "wait", MENU_END, "time", "key"]
    return steps + ["send", "q"]


# ---- figure 2: bytes of a frame against the least that shows it ----------


def parse_frame(data, state):
    """Walks the terminal bytes; gives what was drawn and the SGRs sent.

    state is the SGR attribute (fg, bg, blink) in force at the start, or None
    for the terminal's default. Returns (drawn, sgrs, clears, line_end_bytes,
    final state) where drawn is a list of (utf8 bytes, attribute) and sgrs a
    list of (position in drawn, attribute before, attribute after, used).
    """
    drawn, sgrs, clears, line_ends = [], [], 0, 0
    i = 0
    pending = None  # index in sgrs of the last SGR not yet used by a draw or a clear
    while i < len(data):
        b = data[i]
        if b == 0x1B and i + 1 < len(data) and data[i + 1] == ord("["):
            j = i + 2
            while j < len(data) and not (0x40 <= data[j] <= 0x7E):
                j += 1
            params, final = data[i + 2:j].decode(), chr(data[j])
            i = j + 1
            if final == "m":
                fg, bg, blink = state if state else (None, None, False)
                for p in (params.split(";") if params else ["0"]):
                    n = int(p or 0)
                    if n == 0:
                        fg, bg, blink = None, None, False
                    elif 30 <= n <= 37 or 90 <= n <= 97:
                        fg = n
                    elif 40 <= n <= 47:
                        bg = n
                    elif n == 5:
                        blink = True
                before, state = state, (fg, bg, blink)
                sgrs.append([len(drawn), before, state, False])
                pending = len(sgrs) - 1
            elif final == "J" and params == "2":
                clears += 1
                if pending is not None:
                    sgrs[pending][3] = True
            continue
        if b in (0x0D, 0x0A):
            line_ends += 1
            i += 1
            continue
        if b < 0x20:
            i += 1
            continue
        n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
        drawn.append((data[i:i + n], state))
        if pending is not None:
            sgrs[pending][3] = True
            pending = None
        i += n
    return drawn, sgrs, clears, line_ends, state


def frame_figures(data, state_before):
    drawn, sgrs, clears, line_ends, _ = parse_frame(data, state_before)
    # The least: the characters, the line ends, one clear, and a shortest SGR
    # (ESC [ n n m, 5 bytes) wherever the colour of a visible character differs
    # from the last visible one (a space looks the same in every foreground).
    changes, shown = 0, state_before
    for glyph, attr in drawn:
        if glyph == b" ":
            continue
        if attr != shown:
            changes += 1
            shown = attr
    least = sum(len(g) for g, _ in drawn) + line_ends + 7 + 5 * changes
    # An SGR is wasted when it sets what is already in force, or when another
    # comes before anything uses it.
    wasted = sum(1 for _, before, after, used in sgrs if before == after or not used)
    return {"bytes": len(data), "least": least, "sgrs": len(sgrs), "changes": changes,
            "wasted": wasted, "clears": clears}


def state_after(data):
    return parse_frame(data, None)[4]


# ---- figure 3: write calls per menu pass ----------------------------------


def tty_writes(tools, passes):
    """Write calls kcfg makes to its terminal in a run of `passes` menu passes."""
    trace = os.path.join(tools.work, f"writes-{passes}.strace")
    tools.drive(menu_steps(["x"] * (passes - 1)),
                [tools.strace, "-qq", "-s", "0", "-e", "trace=openat,write", "-o", trace,
                 tools.kcfg], cwd=tools.work)
    fd, count = None, 0
    with open(trace) as f:
        for line in f:
            m = re.match(r'openat\(.*"/dev/tty".* = (\d+)', line)
            if m:
                fd = m.group(1)
            elif fd is not None and line.startswith(f"write({fd},"):
                count += 1
    return count


# ---- figure 4 and 5: large lists ------------------------------------------


def make_list(path, lines):
    with open(path, "wb") as f:
        chunk = []
        for i in range(lines):
            chunk.append(b"; a comment line, no. %07d\r\n" % i)
            if len(chunk) == 65536:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))


def make_bare_cr_list(path, size):
    """A list of comment lines ";" each ended by a CR alone: the most lines in a size."""
    with open(path, "wb") as f:
        block = b";\r" * 65536
        for _ in range(size // len(block)):
            f.write(block)


CONFIG_STEPS = [
    "wait", MENU_END, "send", "c", "wait", "KCFG again", "send", " ", "wait", MENU_END,
    "send", "q",
]


def peak_rss(tools, steps, directory):
    """The kcfg process's peak memory in bytes over one run of the steps."""
    return tools.drive(steps, [tools.kcfg], cwd=directory, timeout=300)["maxrss_kb"][0] * 1024


LIST_STEPS = [
    "wait", MENU_END,
    "send", "i", "wait", "Installed!", "time", "install",
    "wait", "Y/N", "send", "n", "wait", "MORE", "send", " ", "wait", MENU_END,
    "send", "u", "wait", "Uninstalled!", "time", "uninstall",
    "wait", "MORE", "send", " ", "wait", MENU_END,
    "send", "q",
]


def list_io(tools, directory):
    """Read and write calls on the list's file descriptors during Install + Uninstall.

    The new list is written to a file without a name (O_TMPFILE): its openat
    names the directory, not the list, and it gets a name only at the end
    (linkat), so every O_TMPFILE descriptor counts as the new list's (no other
    file is rewritten in these steps), as does a named new file of the list
    (.3RDPARTY.DAT...). Writes are write, pwrite64 and writev calls and
    copy_file_range calls into such a descriptor.
    """
    trace = os.path.join(tools.work, "list.strace")
    tools.drive(LIST_STEPS, [tools.strace, "-qq", "-s", "0", "-e",
                             "trace=openat,read,pread64,write,pwrite64,writev,copy_file_range,"
                             "close", "-o", trace, tools.kcfg],
                cwd=directory, timeout=120)
    reading, writing = set(), set()
    stats = {"reads": 0, "read_bytes": 0, "read_opens": 0, "writes": 0, "write_bytes": 0,
             "copies": 0, "copy_bytes": 0}
    with open(trace) as f:
        for line in f:
            m = re.match(r'openat\(.*"([^"]*)", ([A-Z_|]+).*\)\s+= (\d+)', line)
            if m:
                name, flags, fd = m.groups()
                base = os.path.basename(name)
                # An O_PATH descriptor only names the file (for a look at it).
                if base == "3RDPARTY.DAT" and "O_RDONLY" in flags and "O_PATH" not in flags:
                    reading.add(fd)
                    stats["read_opens"] += 1
                elif "O_TMPFILE" in flags or (base.startswith(".3RDPARTY.DAT") and
                                              "O_WRONLY" in flags):
                    writing.add(fd)
                continue
            m = re.match(r"copy_file_range\((\d+), [^,]+, (\d+), .*\)\s+= (-?\d+)", line)
            if m:
                if m.group(2) in writing:
                    stats["copies"] += 1
                    stats["copy_bytes"] += max(int(m.group(3)), 0)
                continue
            m = re.match(r"(read|pread64|write|pwrite64|writev|close)\((\d+)(?:, .*)?\)\s+= (-?\d+)",
                         line)
            if not m:
                continue
            call, fd, result = m.group(1), m.group(2), int(m.group(3))
            if call == "close":
                reading.discard(fd)
                writing.discard(fd)
            elif call in ("read", "pread64") and fd in reading:
                stats["reads"] += 1
                stats["read_bytes"] += max(result, 0)
            elif call in ("write", "pwrite64", "writev") and fd in writing:
                stats["writes"] += 1
                stats["write_bytes"] += max(result, 0)
    return stats


# Install alone and Uninstall alone, for lists laid anew before each run.
INSTALL_STEPS = LIST_STEPS[:18] + ["send", "q"]
UNINSTALL_STEPS = ["wait", MENU_END] + LIST_STEPS[18:]

ENTRY = b"KELVO * \r\n`@The castle of the `$Kelvothar\r\n"


def settle():
    """Everything written so far out on the disk: files just laid out (the
    200,000 files of a LORD directory above all) would otherwise still be
    written back while the programs run, and their fsyncs pay for part of it
    (Install in a 200,000-file directory made a moment before took 1.7-2.0x
    as long as in a 10-file one, kcfg and the floor alike; 1.0-1.1x once it
    was out)."""
    os.sync()


def in_turn(programs, rep):
    """The programs in the order of round `rep`: each round starts with the
    next one, so that none always runs right after the same other."""
    k = rep % len(programs)
    return programs[k:] + programs[:k]


def list_runs(tools, directory, programs, reps, size, first_rep=0):
    """Install then Uninstall of the list in `directory` by each of `programs`
    ((side, path)) in turn, `reps` times, each leaving the list as it was: the
    times in ns by side and command, and kcfg's peak memory."""
    times = {side: {"install": [], "uninstall": []} for side, _ in programs}
    rss = []
    path = os.path.join(directory, "3RDPARTY.DAT")
    for rep in range(first_rep, first_rep + reps):
        for side, program in in_turn(programs, rep):
            v = tools.drive(LIST_STEPS, [program], cwd=directory, timeout=120)
            times[side]["install"] += v["install"]
            times[side]["uninstall"] += v["uninstall"]
            if side == "kcfg":
                rss += v["maxrss_kb"]
            if os.path.getsize(path) != size:
                sys.exit(f"bench: Install + Uninstall by {side} did not give the list back")
    return times, rss


def lay_list(master, path):
    """The list laid anew from its master copy, on the disk and in the cache."""
    shutil.copyfile(master, path)
    settle()


def odd_list_runs(tools, directory, masters, programs, reps):
    """Install of masters["install"] and Uninstall of masters["uninstall"],
    each laid anew before every run, by each program in turn. The first
    round checks that every program leaves the same bytes as kcfg."""
    times = {side: {"install": [], "uninstall": []} for side, _ in programs}
    path = os.path.join(directory, "3RDPARTY.DAT")
    for rep in range(reps):
        for cmd, steps in (("install", INSTALL_STEPS), ("uninstall", UNINSTALL_STEPS)):
            result = None
            for side, program in in_turn(programs, rep):
                lay_list(masters[cmd], path)
                v = tools.drive(steps, [program], cwd=directory, timeout=120)
                times[side][cmd] += v[cmd]
                if rep == 0:
                    with open(path, "rb") as f:
                        got = f.read()
                    if result is None:
                        result = got
                    elif got != result:
                        sys.exit(f"bench: {cmd} left other bytes by {side} than by "
                                 f"{in_turn(programs, rep)[0][0]} in {directory}")
    return times


def side_ratio(times, side, limit, cmd):
    """The median of the ratios of the runs of `side` and `limit` side by side."""
    return statistics.median(a / b for a, b in zip(times[side][cmd], times[limit][cmd]))


def median_ms(values):
    return statistics.median(values) / 1e6


# ---- a LORD directory of many files ---------------------------------------


def make_host_tree(base, files, list_name="3RDPARTY.DAT"):
    """LORD's directory with `files` entries in all (DOS names in capitals), and
    two add-on directories beside it: KELVO, whose KELVO.CFG names ..\\LORD\\,
    and NEW, for the setup dialog."""
    lord, kelvo, new = (os.path.join(base, d) for d in ("LORD", "KELVO", "NEW"))
    for d in (lord, kelvo, new):
        os.makedirs(d)
    with open(os.path.join(lord, list_name), "wb") as f:
        f.write(b"; LORD's add-ons\r\nUTIL.EXE * C:\\LORD\\\r\nUtility\r\n")
    with open(os.path.join(lord, "LOGNOW.TXT"), "wb") as f:
        f.write(b"Day one\r\n")
    for i in range(files - 2):
        open(os.path.join(lord, f"F{i:07d}.DAT"), "wb").close()
    for d in (kelvo, new):
        with open(os.path.join(d, "KELVO.EXE"), "wb") as f:
            f.write(b"MZ")
    with open(os.path.join(kelvo, "KELVO.CFG"), "wb") as f:
        f.write(b"Sam\r\nBBS\r\n..\\LORD\\\r\n..\\KELVO\\\r\n")
    return kelvo, new


DIALOG_STEPS = [
    "wait", MENU_END, "send", "c", "wait", "Input SysOp Name", "send", "Sam\\r",
    "wait", "Input BBS Name", "send", "BBS\\r", "wait", "Input L.O.R.D. Directory",
    "send", "..\\\\LORD\\r", "wait", "VERIFIED!", "time", "configure",
    "wait", "Input Directory KELVO", "send", ".\\r", "wait", "VERIFIED!", "wait", MENU_END,
    "send", "q",
]


# Configure's summary first, which reads KELVO.CFG, then Install and
# Uninstall in the LORD directory it names.
TREE_LIST_STEPS = CONFIG_STEPS[:-2] + LIST_STEPS[2:]


def directory_runs(tools, program, small, big, reps):
    """Install, Uninstall and Configure's LORD answer by `program` in the trees
    `small` and `big` taking turns: the times, and the ratios of the runs side
    by side."""
    times = {"small": {}, "big": {}}
    for _ in range(reps):
        for side, (kelvo, new) in (("small", small), ("big", big)):
            v = tools.drive(TREE_LIST_STEPS, [program], cwd=kelvo, timeout=120)
            w = tools.drive(DIALOG_STEPS, [program], cwd=new, timeout=120)
            for name in ("KELVO.CFG", "kelvo.cfg", "kelvo.dat", "KELVO.DAT"):
                if os.path.exists(os.path.join(new, name)):
                    os.unlink(os.path.join(new, name))
            for key, got in (("install", v["install"]), ("uninstall", v["uninstall"]),
                             ("configure", w["configure"])):
                times[side].setdefault(key, []).extend(got)
    result = {}
    for key in ("install", "uninstall", "configure"):
        pairs = zip(times["big"][key], times["small"][key])
        result[key] = (statistics.median(times["big"][key]) / 1e6,
                       statistics.median(times["small"][key]) / 1e6,
                       statistics.median(b / s for b, s in pairs))
    return result


# ---- peak memory of lists far beyond a buffer -----------------------------

# The address space kcfg may take for these runs: a list read whole would
# need more, and stops with 203 (heap overflow) instead of taking the
# machine's memory.
MEMORY_LIMIT_KIB = 4 * 1024 * 1024

# Uninstall of a list without the entry: the list is read whole, nothing is
# written, and the program ends (0, or 203 when its memory ran out).
REFUSAL_STEPS = ["wait", MENU_END, "send", "u"]


def make_large_list(path, size):
    """A list of comment lines of `size` bytes, written 1 MiB at a time."""
    line = b"; a comment line, no. 0000000\r\n"
    block = line * ((1 << 20) // len(line))
    with open(path, "wb") as f:
        for _ in range(size // len(block)):
            f.write(block)


def bounded_peak(tools, steps, directory, statuses=(0,)):
    """The status and the peak memory in bytes of one run under MEMORY_LIMIT_KIB."""
    v = tools.drive(steps, [tools.kcfg], cwd=directory, timeout=600,
                    limit_kib=MEMORY_LIMIT_KIB, statuses=statuses)
    return v["status"][0], v["maxrss_kb"][0] * 1024


# ---- report ---------------------------------------------------------------


def fmt(x, unit=""):
    if isinstance(x, int):
        return f"{x}{unit}"
    if x >= 100:
        return f"{x:.0f}{unit}"
    if x >= 10:
        return f"{x:.1f}{unit}"
    return f"{x:.2f}{unit}"


def goal(ratio, limit):
    return f"<= {limit:g} ({'met' if ratio <= limit else 'NOT met'})"


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return {"nproc": os.cpu_count(), "cpu": cpu, "kernel": platform.release()}


def memory_row(rows, figure, status, beyond):
    """A row of peak memory beyond a one-line list, against the goal of 8 MB;
    a run that stopped for want of memory (203) shows that instead."""
    if status == 203:
        row(rows, figure, "stopped: 203", "8 (bounded)", None,
            "<= 8 MB (NOT met: out of memory under the limit)")
        return
    mb = max(beyond, 0) / 1e6
    row(rows, figure, fmt(mb), "8 (bounded)", mb / 8,
        f"<= 8 MB ({'met' if mb <= 8 else 'NOT met'})")


def pin_to_cores():
    """Pins this process, and so every program it starts, kcfg and each limit
    alike, to the same cores: KCFG_BENCH_CORES ("2,3"), else the last two this
    process may use."""
    allowed = sorted(os.sched_getaffinity(0))
    wanted = os.environ.get("KCFG_BENCH_CORES")
    cores = [int(c) for c in wanted.split(",")] if wanted else allowed[-2:]
    os.sched_setaffinity(0, cores)
    return cores


def capture_frames(tools):
    """kcfg's first frame and one redrawn frame, compiled into minframe."""
    dump = os.path.join(tools.work, "frames.bin")
    marks = tools.drive(["wait", MENU_END, "mark", "first", "send", "x", "wait", MENU_END,
                         "mark", "redraw", "send", "q"], [tools.kcfg], cwd=tools.work, dump=dump)
    data = open(dump, "rb").read()
    first = data[:marks["first"][0]]
    redraw = data[marks["first"][0]:marks["redraw"][0]]
    with open(os.path.join(tools.work, "frame.h"), "w") as f:
        for name, frame in (("kFirstFrame", first), ("kRedrawFrame", redraw)):
            f.write(f"static const char {name}[{len(frame)}] = {{{','.join(map(str, frame))}}};\n")
    # Static, as kcfg is: neither start pays for a dynamic loader.
    tools.compile("minframe", "-I", tools.work, "-static")
    return first, redraw


def row(rows, figure, kcfg, limit, ratio, goal_, before=None):
    """One row: the figure, kcfg's value, the limit, their ratio (or None), the
    goal (a number the ratio must not pass, or a text), and the ratio of the
    build given by --base, where it was run too."""
    rows.append({"figure": figure, "kcfg": str(kcfg), "limit": str(limit), "ratio": ratio,
                 "goal": goal_, "before": before})


def measure(tools, a, work):
    """One run of every figure: the rows of the table, the large-list detail
    and the notes."""
    rows, notes = [], []
    base = tools.base
    first, redraw = capture_frames(tools)

    # Figure 1: start to menu, kcfg and minframe runs taking turns (and the
    # build before, when given).
    n_start = 31 if a.quick else 201
    starts = {"kcfg": [], "minframe": [], "base": []}
    for _ in range(n_start):
        starts["kcfg"] += tools.drive(menu_steps([]), [tools.kcfg], cwd=work)["start"]
        starts["minframe"] += tools.drive(menu_steps([]), [tools.minframe], cwd=work)["start"]
        if base:
            starts["base"] += tools.drive(menu_steps([]), [base], cwd=work)["start"]
    ratio = statistics.median(x / y for x, y in zip(starts["kcfg"], starts["minframe"]))
    before = (statistics.median(x / y for x, y in zip(starts["base"], starts["minframe"]))
              if base else None)
    row(rows, "1. start to menu, median µs", fmt(statistics.median(starts["kcfg"]) / 1e3),
        fmt(statistics.median(starts["minframe"]) / 1e3) + " (minimal C, static)", ratio, 1.1,
        before)

    # Figure 2: bytes of a menu pass.
    f_redraw = frame_figures(redraw, state_after(first))
    f_first = frame_figures(first, None)
    row(rows, "2. bytes per menu pass (redraw)", f_redraw["bytes"],
        f"{f_redraw['least']} (least)", f_redraw["bytes"] / f_redraw["least"], 1.1)
    row(rows, "2. bytes of the first frame", f_first["bytes"], f"{f_first['least']} (least)",
        f_first["bytes"] / f_first["least"], 1.1)
    wasted = f_redraw["wasted"] + f_first["wasted"]
    row(rows, "2. SGRs sent for a colour already in force", wasted, "0", None,
        "0 (" + ("met" if wasted == 0 else "NOT met") + ")")
    notes.append(f"first frame: {f_first['sgrs']} SGRs for {f_first['changes']} colour changes; "
                 f"redraw: {f_redraw['sgrs']} SGRs for {f_redraw['changes']} changes")

    # Figure 3: key to frame, sessions of kcfg and minframe taking turns.
    keys, rounds = (30, 4) if a.quick else (50, 20)
    k_key, m_key, ratios, base_ratios = [], [], [], []
    for _ in range(rounds):
        k_round = tools.drive(menu_steps(["x"] * keys), [tools.kcfg], cwd=work)["key"]
        m_round = tools.drive(menu_steps(["x"] * keys), [tools.minframe], cwd=work)["key"]
        ratios.append(statistics.median(k_round) / statistics.median(m_round))
        k_key += k_round
        m_key += m_round
        if base:
            b_round = tools.drive(menu_steps(["x"] * keys), [base], cwd=work)["key"]
            base_ratios.append(statistics.median(b_round) / statistics.median(m_round))
    row(rows, "3. key to redrawn menu, median µs", fmt(statistics.median(k_key) / 1e3),
        fmt(statistics.median(m_key) / 1e3) + " (minimal C, static)",
        statistics.median(ratios), 1.5, statistics.median(base_ratios) if base else None)
    writing_ops, colour_ops = console_operations(MENU_PASS)
    if tools.strace:
        w1, w21 = tty_writes(tools, 1), tty_writes(tools, 21)
        per_pass = (w21 - w1) / 20
        row(rows, "3. write calls per menu pass", fmt(per_pass),
            f"{writing_ops} (console operations that write)", per_pass / writing_ops, 1)
        notes.append(f"a menu pass is {writing_ops} writing console operations "
                     f"(ClearScreen, WriteText, WriteLineEnd) and {colour_ops} colour selections")
    else:
        notes.append("strace not found: write calls not counted")

    # Figure 4: Install and Uninstall on lists of comment lines, against the
    # floor of the edit (in the terminal, timed as kcfg is), and as context
    # cp + sync and a safe replace of the list by its own bytes (whole
    # processes, from the first fork to the last exit).
    sizes = [(10_000, 15), (100_000, 11)] + ([] if a.quick else [(1_000_000, 15)])
    points = []
    for lines, reps in sizes:
        directory = os.path.join(work, f"list-{lines}")
        os.mkdir(directory)
        path = os.path.join(directory, "3RDPARTY.DAT")
        make_list(path, lines)
        settle()
        size = os.path.getsize(path)
        copy = os.path.join(work, "copy.dat")
        programs = [("kcfg", tools.kcfg), ("floor", tools.floor)]
        if base:
            programs.append(("base", base))
        times = {side: {"install": [], "uninstall": []} for side, _ in programs}
        rss, cps, safes = [], [], []
        for rep in range(reps):
            got, got_rss = list_runs(tools, directory, programs, 1, size, rep)
            for side in times:
                for cmd in ("install", "uninstall"):
                    times[side][cmd] += got[side][cmd]
            rss += got_rss
            out = subprocess.run([tools.spawntime, "cp", path, copy, ";", "sync", copy],
                                 capture_output=True, text=True, check=True).stdout
            cps.append(int(re.search(r"elapsed_ns (\d+)", out).group(1)))
            os.unlink(copy)
            # The list itself replaced by its own bytes, as kcfg replaces it.
            out = subprocess.run([tools.spawntime, tools.safereplace, path],
                                 capture_output=True, text=True, check=True).stdout
            safes.append(int(re.search(r"elapsed_ns (\d+)", out).group(1)))
            # The copy's removal and the replaced list's blocks out before the
            # next round.
            settle()
        times["cp"] = {"install": cps, "uninstall": cps}
        times["safe"] = {"install": safes, "uninstall": safes}
        points.append({"lines": lines, "size": size, "times": times, "rss": max(rss) * 1024})
    big = points[-1]
    label = "1M" if big["lines"] == 1_000_000 else f"{big['lines'] // 1000}k"

    def limit_text(p, side):
        what = {"floor": "floor", "cp": "cp + sync", "safe": "safe replace"}[side]
        return fmt(median_ms(p["times"][side]["install"])) + f" ({what})"

    for cmd in ("install", "uninstall"):
        before = side_ratio(big["times"], "base", "floor", cmd) if base else None
        row(rows, f"4. {cmd.capitalize()}, {label} lines, against the floor, median ms",
            fmt(median_ms(big["times"]["kcfg"][cmd])),
            fmt(median_ms(big["times"]["floor"][cmd])) + " (floor)",
            side_ratio(big["times"], "kcfg", "floor", cmd), 0.95, before)

    # Lists whose line ends must be mended: without a final CR LF, and with a
    # lone CR in the middle. Each laid anew before every run of every program;
    # Uninstall's lists hold the entry (first where the last line has no
    # line end, so that it stays).
    odd = []
    if not a.quick:
        plain = open(os.path.join(work, "list-1000000", "3RDPARTY.DAT"), "rb").read()
        middle = 31 * (len(plain) // 31 // 2) - 1  # the LF of the middle line
        lone_cr = plain[:middle] + plain[middle + 1:]
        variants = [("without a final CR LF", "nofinal", plain[:-2], ENTRY + plain[:-2]),
                    ("a lone CR in the middle", "lonecr", lone_cr, lone_cr + ENTRY)]
        for title, name, for_install, for_uninstall in variants:
            directory = os.path.join(work, f"list-{name}")
            os.mkdir(directory)
            masters = {}
            for cmd, data in (("install", for_install), ("uninstall", for_uninstall)):
                masters[cmd] = os.path.join(work, f"master-{name}-{cmd}.dat")
                with open(masters[cmd], "wb") as f:
                    f.write(data)
            settle()
            programs = [("kcfg", tools.kcfg), ("floor", tools.floor)]
            if base:
                programs.append(("base", base))
            times = odd_list_runs(tools, directory, masters, programs, 11)
            odd.append((title, times))
            for cmd in ("install", "uninstall"):
                before = side_ratio(times, "base", "floor", cmd) if base else None
                row(rows, f"4. {cmd.capitalize()}, 1M lines, {title}, against the floor, "
                    "median ms", fmt(median_ms(times["kcfg"][cmd])),
                    fmt(median_ms(times["floor"][cmd])) + " (floor)",
                    side_ratio(times, "kcfg", "floor", cmd), 1.05, before)
            for m in masters.values():
                os.unlink(m)
            shutil.rmtree(directory)
        del plain, lone_cr, variants

    for p in points:
        plabel = f"{p['lines'] // 1000}k" if p["lines"] < 1_000_000 else "1M"
        for cmd in ("install", "uninstall"):
            row(rows, f"4. {cmd.capitalize()}, {plabel} lines, median ms",
                fmt(median_ms(p["times"]["kcfg"][cmd])), limit_text(p, "cp"),
                side_ratio(p["times"], "kcfg", "cp", cmd), 1.2,
                side_ratio(p["times"], "base", "cp", cmd) if base else None)
    for cmd in ("install", "uninstall"):
        row(rows, f"4. {cmd.capitalize()}, {label} lines, against a safe replace, median ms",
            fmt(median_ms(big["times"]["kcfg"][cmd])), limit_text(big, "safe"),
            side_ratio(big["times"], "kcfg", "safe", cmd), 1.2,
            side_ratio(big["times"], "base", "safe", cmd) if base else None)
    row(rows, f"4. safe replace of the {label}-line list against cp + sync, median ms",
        fmt(median_ms(big["times"]["safe"]["install"])), limit_text(big, "cp"),
        side_ratio(big["times"], "safe", "cp", "install"), "- (context)")
    row(rows, f"4. the floor's Install, {label} lines, against cp + sync, median ms",
        fmt(median_ms(big["times"]["floor"]["install"])), limit_text(big, "cp"),
        side_ratio(big["times"], "floor", "cp", "install"), "- (context)")

    # What kcfg takes beyond what it takes for a list of one line, against
    # the list's size.
    base_dir = os.path.join(work, "list-base")
    os.mkdir(base_dir)
    make_list(os.path.join(base_dir, "3RDPARTY.DAT"), 1)
    base_rss = peak_rss(tools, LIST_STEPS, base_dir)
    notes.append(f"peak memory with a one-line list: {base_rss / 1e6:.2f} MB, taken off the "
                 "peak figures below")
    row(rows, f"4. peak memory beyond a 1-line list, {label} lines, MB",
        fmt((big["rss"] - base_rss) / 1e6), fmt(big["size"] / 1e6) + " (file size)",
        (big["rss"] - base_rss) / big["size"], 1.1)
    cr_dir = os.path.join(work, "list-bare-cr")
    os.mkdir(cr_dir)
    cr_size = (8 if a.quick else 50) * 1024 * 1024
    make_bare_cr_list(os.path.join(cr_dir, "3RDPARTY.DAT"), cr_size)
    settle()
    cr_rss = peak_rss(tools, LIST_STEPS, cr_dir)
    # Install writes each line back with CR LF, so Uninstall reads a list half
    # as large again: that is the largest list read.
    cr_largest = cr_size // 2 * 3 + len(ENTRY)
    row(rows, f"4. peak memory beyond a 1-line list, {cr_size // (2 * 1024 * 1024)}M lines "
        "\";\" CR, MB", fmt((cr_rss - base_rss) / 1e6),
        fmt(cr_largest / 1e6) + " (largest list read)", (cr_rss - base_rss) / cr_largest, 1.1)
    shutil.rmtree(cr_dir)

    # Figure 6: a KELVO.CFG whose first line is very long: its characters
    # beyond the 255th are skipped as they are read, never held.
    cfg_dir = os.path.join(work, "config")
    os.mkdir(cfg_dir)
    line = (16 if a.quick else 256) * 1024 * 1024
    with open(os.path.join(cfg_dir, "KELVO.CFG"), "wb") as f:
        block = b"n" * (1024 * 1024)
        for _ in range(line // len(block)):
            f.write(block)
        f.write(b"\r\nBBS\r\n\\\r\n\\\r\n")
    small_dir = os.path.join(work, "config-small")
    os.mkdir(small_dir)
    with open(os.path.join(small_dir, "KELVO.CFG"), "wb") as f:
        f.write(b"Sysop\r\nBBS\r\n\\\r\n\\\r\n")
    cfg_rss = peak_rss(tools, CONFIG_STEPS, cfg_dir)
    small_rss = peak_rss(tools, CONFIG_STEPS, small_dir)
    row(rows, f"6. memory held for a {line // (1024 * 1024)} MB line of KELVO.CFG, MB",
        fmt(max(cfg_rss - small_rss, 0) / 1e6), fmt(line / 1e6) + " (the line)",
        max(cfg_rss - small_rss, 0) / line, 0.01)
    shutil.rmtree(cfg_dir)

    # A LORD directory of many files against one of 10, names in capitals.
    files = 20_000 if a.quick else 200_000
    tree_small = make_host_tree(os.path.join(work, "tree-10"), 10)
    tree_big = make_host_tree(os.path.join(work, f"tree-{files}"), files)
    settle()
    dir_reps = 5 if a.quick else 11
    dirs = directory_runs(tools, tools.kcfg, tree_small, tree_big, dir_reps)
    dirs_before = directory_runs(tools, base, tree_small, tree_big, dir_reps) if base else None
    for key, what in (("install", "Install"), ("uninstall", "Uninstall"),
                      ("configure", "Configure, the LORD answer")):
        t_big, t_small, ratio = dirs[key]
        row(rows, f"4. {what}, {files:,}-file LORD directory, median ms", fmt(t_big),
            fmt(t_small) + " (10 files)", ratio, 1.5,
            dirs_before[key][2] if dirs_before else None)
    shutil.rmtree(os.path.join(work, f"tree-{files}"))
    shutil.rmtree(os.path.join(work, "tree-10"))

    # Peak memory beyond a one-line list for lists far larger than any
    # buffer, under an address-space limit (a list read whole stops with 203).
    if not a.quick:
        gb_dir = os.path.join(work, "list-1gb")
        os.mkdir(gb_dir)
        make_large_list(os.path.join(gb_dir, "3RDPARTY.DAT"), 1 << 30)
        settle()
        status, peak = bounded_peak(tools, LIST_STEPS, gb_dir, statuses=(0, 203))
        memory_row(rows, "4. peak memory beyond a 1-line list, 1 GiB list, MB",
                   status, peak - base_rss)
        shutil.rmtree(gb_dir)
        sparse_dir = os.path.join(work, "list-40gb")
        os.mkdir(sparse_dir)
        with open(os.path.join(sparse_dir, "3RDPARTY.DAT"), "wb") as f:
            f.write(b"; LORD's add-ons\r\n")
            f.truncate(40 * 10**9)
        one_dir = os.path.join(work, "list-refusal")
        os.mkdir(one_dir)
        with open(os.path.join(one_dir, "3RDPARTY.DAT"), "wb") as f:
            f.write(b"; LORD's add-ons\r\n")
        _, refusal_base = bounded_peak(tools, REFUSAL_STEPS, one_dir)
        sparse_began = time.monotonic()
        status, peak = bounded_peak(tools, REFUSAL_STEPS, sparse_dir, statuses=(0, 203))
        sparse_took = time.monotonic() - sparse_began
        memory_row(rows, "4. peak memory beyond a 1-line list, 40 GB sparse list (read only), "
                   "MB", status, peak - refusal_base)
        notes.append(f"the 40 GB sparse list: Uninstall took {sparse_took:.1f} s (status {status}); "
                     f"address space limited to {MEMORY_LIMIT_KIB // 1024} MiB for both lists")
        shutil.rmtree(sparse_dir)
        shutil.rmtree(one_dir)

    if len(points) >= 3:
        for cmd in ("install", "uninstall"):
            growth = (median_ms(points[2]["times"]["kcfg"][cmd]) /
                      median_ms(points[1]["times"]["kcfg"][cmd]))
            row(rows, f"4. {cmd.capitalize()} time 100k -> 1M lines, x", fmt(growth),
                "10 (linear)", growth / 10, 1.2)

    # Figure 5: read calls on the list, against one per 64 KiB.
    if tools.strace:
        directory = os.path.join(work, f"list-{big['lines']}")
        io = list_io(tools, directory)
        blocks = math.ceil(big["size"] / 65536)
        # Each reading ends with the one read that finds the end of the file.
        limit = io["read_opens"] * (blocks + 1)
        row(rows, f"5. read calls on the list ({label}, {io['read_opens']} readings)",
            io["reads"], f"{limit} (one per 64 KiB + end)", io["reads"] / limit, 1)
        notes.append(f"list reads: {io['read_bytes'] / max(io['reads'], 1) / 1024:.1f} KiB per read "
                     f"call; list writes: {io['writes']} calls, "
                     f"{io['write_bytes'] / max(io['writes'], 1) / 1024:.1f} KiB per write call; "
                     f"copy_file_range into the new list: {io['copies']} calls, "
                     f"{io['copy_bytes'] / 1e6:.1f} MB")

    detail = []
    for p in points:
        t = p["times"]
        detail.append((p["lines"], p["size"], fmt(median_ms(t["kcfg"]["install"])),
                       fmt(median_ms(t["kcfg"]["uninstall"])),
                       fmt(median_ms(t["floor"]["install"])),
                       fmt(median_ms(t["floor"]["uninstall"])),
                       fmt(median_ms(t["cp"]["install"])), fmt(median_ms(t["safe"]["install"])),
                       fmt(median_ms(t["kcfg"]["install"]) * 1e6 / p["lines"]),
                       fmt(median_ms(t["kcfg"]["uninstall"]) * 1e6 / p["lines"]),
                       fmt(p["rss"] / 1e6)))
    for title, times in odd:
        notes.append(f"1M lines, {title}: Install {fmt(median_ms(times['kcfg']['install']))} ms "
                     f"(floor {fmt(median_ms(times['floor']['install']))}), Uninstall "
                     f"{fmt(median_ms(times['kcfg']['uninstall']))} ms "
                     f"(floor {fmt(median_ms(times['floor']['uninstall']))})")
    if base:
        b = big["times"]["base"]
        note = (f"the build before ({a.base_name}), {label} lines: Install "
                f"{fmt(median_ms(b['install']))} ms, Uninstall {fmt(median_ms(b['uninstall']))} ms")
        note += (f"; {files:,}-file LORD directory: Install {fmt(dirs_before['install'][0])} ms, "
                 f"Uninstall {fmt(dirs_before['uninstall'][0])} ms")
        notes.append(note)
    return rows, detail, notes


DETAIL_HEAD = ("lines", "bytes", "Install ms", "Uninstall ms", "floor Install ms",
               "floor Uninstall ms", "cp + sync ms", "safe replace ms", "Install ns/line",
               "Uninstall ns/line", "peak MB")


def goal_text(r):
    g = r["goal"]
    if isinstance(g, str):
        return g
    return goal(r["ratio"], g)


def table(rows, runs, base_name):
    """The table's lines: figure, kcfg, limit, ratio, goal, then the range of
    the ratio over every run, and the ratio of the build before."""
    last = rows[-1]
    head = ["figure", "kcfg", "limit", "ratio", "goal"]
    if len(rows) > 1:
        head.append(f"ratio over {len(rows)} runs")
    if base_name:
        head.append(f"before ({base_name})")
    body = []
    for i, r in enumerate(last):
        cells = [r["figure"], r["kcfg"], r["limit"],
                 "-" if r["ratio"] is None else f"{r['ratio']:.2f}", goal_text(r)]
        if len(rows) > 1:
            seen = [run[i]["ratio"] for run in rows if run[i]["ratio"] is not None]
            cells.append(f"{min(seen):.2f}-{max(seen):.2f}" if seen else "-")
        if base_name:
            cells.append("-" if r["before"] is None else f"{r['before']:.2f}")
        body.append(cells)
    return head, body


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kcfg", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("--doc")
    ap.add_argument("--quick", action="store_true", help="fewer runs and no 1M list")
    ap.add_argument("--runs", type=int, default=1, help="whole runs; the table is the last's")
    ap.add_argument("--base", help="an earlier kcfg binary, run beside kcfg where useful")
    ap.add_argument("--base-name", help="what to call it (default: its path)")
    a = ap.parse_args()
    a.base_name = a.base_name or a.base
    began = time.monotonic()
    cores = pin_to_cores()
    try:  # the same raised priority for kcfg and for every limit: less noise from other work
        os.setpriority(os.PRIO_PROCESS, 0, -10)
    except OSError:
        pass
    tools = Tools(a.work, a.src, os.path.abspath(a.kcfg),
                  os.path.abspath(a.base) if a.base else None)
    tools.compile("ptydrive", "-lutil")
    tools.compile("spawntime")
    tools.compile("safereplace")
    # Static, as kcfg is, and driven in the terminal as kcfg is.
    tools.compile("floor", "-static")

    all_rows = []
    for run in range(a.runs):
        work = os.path.join(a.work, f"run-{run + 1}")
        os.mkdir(work)
        rows, detail, notes = measure(tools, a, work)
        all_rows.append(rows)
        shutil.rmtree(work)
        if a.runs > 1:
            print(f"run {run + 1} of {a.runs} done, {time.monotonic() - began:.0f} s", flush=True)

    head, body = table(all_rows, a.runs, a.base_name)
    widths = [max(len(x[i]) for x in [head] + body) for i in range(len(head))]
    lines = [" | ".join(c.ljust(w) for c, w in zip(head, widths)),
             "-|-".join("-" * w for w in widths)]
    lines += [" | ".join(c.ljust(w) for c, w in zip(r, widths)) for r in body]
    print("\n".join(lines))
    print()
    print("large lists (last run): " + " | ".join(DETAIL_HEAD))
    for d in detail:
        print("  " + " | ".join(map(str, d)))
    for n in notes:
        print("note: " + n)
    mach = machine()
    fs = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", a.work],
                        capture_output=True, text=True).stdout.strip() or "unknown"
    took = time.monotonic() - began
    print(f"machine: nproc {mach['nproc']}, {mach['cpu']}, kernel {mach['kernel']}; "
          f"lists on {fs}; pinned to cores {','.join(map(str, cores))}; {a.runs} run(s) took "
          f"{took:.0f} s")

    if a.doc:
        write_doc(a.doc, head, body, detail, notes, mach, fs, took, cores, a.runs)


def write_doc(path, head, body, detail, notes, mach, fs, took, cores, runs):
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    text = open(path).read() if os.path.exists(path) else (
        "# Benchmarks\n\n" + begin + "\n" + end + "\n")
    if begin not in text:
        text += "\n" + begin + "\n" + end + "\n"
    command = "bash bench/run --doc" + (f" --runs {runs}" if runs > 1 else "")
    md = ["", f"Measured {datetime.date.today().isoformat()} by `{command}` "
          f"(took {took:.0f} s); the figures are the last run's"
          + (f", the ranges those of all {runs}." if runs > 1 else "."), "",
          f"Machine: `nproc` {mach['nproc']}, CPU {mach['cpu']}, kernel {mach['kernel']}; "
          f"the lists were on {fs}; kcfg and every limit pinned to cores "
          f"{','.join(map(str, cores))}.", ""]
    md += ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    md += ["| " + " | ".join(r) + " |" for r in body]
    md += ["", "| " + " | ".join(DETAIL_HEAD) + " |", "|" + "---|" * len(DETAIL_HEAD)]
    md += ["| " + " | ".join(map(str, d)) + " |" for d in detail]
    md += [""] + [f"- {n}" for n in notes] + [""]
    before, rest = text.split(begin, 1)
    after = rest.split(end, 1)[1]
    with open(path, "w") as f:
        f.write(before + begin + "\n" + "\n".join(md) + end + after)


if __name__ == "__main__":
    main()
