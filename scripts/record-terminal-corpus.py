#!/usr/bin/env python3
"""Records real program output on an 80x24 pseudo-terminal into tests/fixtures/terminal/*.bin.

Usage: scripts/record-terminal-corpus.py [OUTPUT_DIR]

Each recording is the exact byte stream a program wrote to its terminal while scripted keys were
typed; the differential test replays it into our terminal and into an independent one.

A scripted step may also resize the terminal (TIOCSWINSZ; the child gets SIGWINCH). Such a recording
gets a side file <name>.resizes next to <name>.bin, plain text, one resize per line:

    <byte offset> <rows> <cols>

meaning: after the first <byte offset> bytes of <name>.bin, the terminal became <rows> x <cols>.
Offsets ascend; lines starting with "#" are comments. A recording without the side file stays at
80x24 throughout, so the .bin format itself is unchanged. Before each resize the script waits until
the program has been quiet for a moment, so that every byte before the offset was written at the old
size and every byte after it at the new one.
"""
import fcntl
import os
import pty
import select
import struct
import sys
import tempfile
import termios
import time

ROWS, COLS = 24, 80
# Optional names after the output folder record only those.
ONLY = set(sys.argv[2:])
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "terminal")


class Resize:
    """A scripted step that changes the pty size instead of typing."""

    def __init__(self, rows, cols):
        self.rows, self.cols = rows, cols


def record(name, argv, keys=(), cwd=None, env_extra=None, settle=0.6):
    """Runs argv on a pty, sends each (delay, bytes or Resize) of keys, returns everything read."""
    if ONLY and name not in ONLY:
        return
    resizing = any(isinstance(data, Resize) for _, data in keys)
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "HOME": tempfile.gettempdir(),
           "PATH": "/usr/local/bin:/usr/bin:/bin"}
    # Programs that honour LINES and COLUMNS would ignore a later size change.
    if not resizing:
        env.update({"COLUMNS": str(COLS), "LINES": str(ROWS)})
    env.update(env_extra or {})
    pid, fd = pty.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    out = bytearray()

    def drain(seconds):
        end = time.time() + seconds
        while time.time() < end:
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                out.extend(chunk)
        return True

    def drain_until_quiet(quiet, limit=5.0):
        end = time.time() + limit
        while time.time() < end:
            before = len(out)
            if not drain(quiet):
                return False
            if len(out) == before:
                return True
        return True

    resizes = []
    drain(settle)
    for delay, data in keys:
        if isinstance(data, Resize):
            # Everything written at the old size is read before the size changes.
            if not drain_until_quiet(0.3):
                break
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", data.rows, data.cols, 0, 0))
            resizes.append((len(out), data.rows, data.cols))
        else:
            os.write(fd, data)
        if not drain(delay):
            break
    drain(settle)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    path = os.path.join(OUT, name + ".bin")
    with open(path, "wb") as f:
        f.write(bytes(out))
    print(f"{path}: {len(out)} bytes")
    side = os.path.join(OUT, name + ".resizes")
    if resizes:
        with open(side, "w") as f:
            f.write("# byte offset, rows, cols: the terminal size from that offset on\n")
            for offset, rows, cols in resizes:
                f.write(f"{offset} {rows} {cols}\n")
        print(f"{side}: {len(resizes)} resizes")
    elif os.path.exists(side):
        os.remove(side)


def main():
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp()
    sample = os.path.join(work, "sample.c")
    with open(sample, "w") as f:
        for i in range(60):
            f.write(f"int value_{i} = {i * 7}; /* line {i} with some text to wrap around the screen edge */\n")

    record("ls-color", ["ls", "--color=always", "-la", "/usr/share/unicode", "/etc/default"])
    record("git-log-graph", ["git", "log", "--graph", "--color=always", "--decorate", "-n", "60",
                             "--format=%h %s"], cwd=os.path.dirname(os.path.abspath(__file__)))
    record("vim-edit", ["vim", "-u", "DEFAULTS", "-i", "NONE", "-N", "+syntax on", sample], keys=[
        (0.4, b"5j"), (0.3, b"A // appended"), (0.3, b"\x1b"), (0.3, b"Go"),
        (0.3, "new line with ünïcödé and 中文 text\x1b".encode()), (0.3, b"gg"), (0.3, b"dd"),
        (0.3, b"/value_3\r"), (0.3, b"\x06"), (0.3, b"\x02"), (0.3, b":set nu\r"), (0.3, b"10G"),
        (0.3, b"v5jd"), (0.3, b":q!\r")])
    record("less-pager", ["less", "-R", sample], keys=[
        (0.3, b" "), (0.3, b" "), (0.3, b"/value_4\r"), (0.3, b"n"), (0.3, b"b"), (0.3, b"G"), (0.3, b"q")])
    record("bash-line-editing", ["bash", "--norc", "--noprofile", "-i"], keys=[
        (0.3, b"echo hello world"), (0.2, b"\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D"), (0.2, b"big "),
        (0.2, b"\x01"), (0.2, b"\x1b[3~"), (0.2, b"\r"), (0.3, b"printf '\\e[1;32mgreen\\e[0m\\n'\r"),
        (0.3, b"for i in 1 2 3; do echo line $i; done\r"), (0.3, b"\x0c"), (0.3, b"exit\r")],
        env_extra={"PS1": "$ "})
    record("top-refresh", ["top", "-d", "0.3", "-n", "4"], settle=1.5)
    record("tmux-split", ["tmux", "-f", "/dev/null", "-L", "corpus", "new-session", "bash --norc --noprofile"], keys=[
        (0.5, b"seq 1 30\r"), (0.5, b"\x02%"), (0.5, b"echo right pane\r"), (0.5, b"\x02\""),
        (0.5, b"ls --color=always /usr/share/unicode\r"), (0.5, b"\x02x"), (0.3, b"y"), (0.3, b"exit\r"),
        (0.3, b"exit\r"), (0.3, b"exit\r")], env_extra={"PS1": "$ ", "SHELL": "/bin/bash"})
    record("vim-resize", ["vim", "-u", "DEFAULTS", "-i", "NONE", "-N", "+syntax on", "+set nu", sample], keys=[
        (0.4, b"20G"), (0.3, "A // ünïcödé 中文".encode()), (0.3, b"\x1b"),
        (0.6, Resize(30, 100)), (0.3, b"5j"), (0.3, b":vsplit\r"),
        (0.6, Resize(20, 60)), (0.3, b"\x17w"), (0.3, b"10k"),
        (0.6, Resize(24, 80)), (0.3, b":only\r"), (0.3, b":q!\r")])
    # Long lines that wrap, one of them with wide characters that meet the right edge at 80 and 50 columns.
    long_lines = (b"for i in 1 2 3; do printf 'long %d %s|\\n' $i $(printf '%.0s=-' $(seq 60)); done; "
                  b"echo \"wide $(printf '\\u4e2d%.0s' $(seq 40))|\"\r")
    record("bash-resize", ["bash", "--norc", "--noprofile", "-i"], keys=[
        (0.3, long_lines), (0.6, Resize(24, 50)), (0.3, b"\x0c"), (0.3, b"seq 1 30\r"), (0.3, long_lines),
        (0.6, Resize(30, 50)), (0.3, b"echo taller\r"),
        (0.6, Resize(30, 80)), (0.3, b"\x0c"), (0.3, long_lines),
        (0.6, Resize(20, 60)), (0.3, b"\x0c"), (0.3, long_lines), (0.3, b"exit\r")],
        env_extra={"PS1": "$ "})
    record("less-resize", ["less", "-R", sample], keys=[
        (0.3, b" "), (0.6, Resize(30, 100)), (0.3, b"/value_3\r"),
        (0.6, Resize(20, 50)), (0.3, b"b"), (0.6, Resize(24, 80)), (0.3, b"q")])
    record("tmux-resize", ["tmux", "-f", "/dev/null", "-L", "corpus", "new-session", "bash --norc --noprofile"], keys=[
        (0.5, b"seq 1 30\r"), (0.5, b"\x02%"), (0.5, b"ls --color=always /usr/share/unicode\r"),
        (0.6, Resize(30, 100)), (0.5, b"echo wider\r"), (0.6, Resize(20, 60)), (0.5, b"echo narrower\r"),
        (0.5, b"exit\r"), (0.5, b"exit\r")], env_extra={"PS1": "$ ", "SHELL": "/bin/bash"})


if __name__ == "__main__":
    main()
