#!/usr/bin/env bash
# The whole terminal pipeline against other terminal programs under one X server: `cat` of the same
# 32 MiB file (plain text, then text with colour changes) at 200x50, in alternating rounds, so that
# the machine's load falls on every program alike. Prints MB/s per program and round, then medians.
#
#   bench/terminal-peers.sh <build folder> [rounds]
#
# Needs Xvfb; st (Debian stterm) and konsole are measured when they are installed. Our figure is
# bench_terminalview's "cat 32 MiB in a shown view" drawn on the same X server.
set -euo pipefail
build=${1:?build folder}
rounds=${2:-5}
bench="$build/bin/bench_terminalview"
[ -x "$bench" ] || { echo "no $bench: build bench_terminalview" >&2; exit 1; }

work=$(mktemp -d /tmp/bramblet-peers-XXXXXX)
display=:$((70 + RANDOM % 20))
cleanup() { kill "${xvfb_pid:-0}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
Xvfb "$display" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Lines of printable text of random length, as bench_terminalview makes them; the colour variant
# changes the foreground every few words.
python3 - "$work" <<'EOF'
import random, sys
work = sys.argv[1]
rng = random.Random(7)
size = 32 * 1024 * 1024
def make(colour):
    parts, total = [], 0
    while total < size:
        line = "".join(chr(32 + rng.randrange(95)) for _ in range(20 + rng.randrange(100)))
        if colour:
            words = line.split(" ")
            line = " ".join(f"\x1b[3{rng.randrange(8)}m{w}" if i % 3 == 0 else w for i, w in enumerate(words)) + "\x1b[0m"
        parts.append(line + "\n")
        total += len(parts[-1])
    return "".join(parts)[:size]
open(f"{work}/ascii", "w").write(make(False))
open(f"{work}/sgr", "w").write(make(True))
EOF

# Runs `cat` inside a terminal program and reads the time the shell measured around it.
inside() {
    local file=$1 out=$2
    shift 2
    "$@" sh -c "t0=\$(date +%s%N); cat '$file'; t1=\$(date +%s%N); echo \$((t1 - t0)) > '$out'" \
        >/dev/null 2>&1 || true
}
rate() { # bytes, nanoseconds -> MB/s
    python3 -c "import sys; print(f'{int(sys.argv[1]) / (int(sys.argv[2]) / 1e9) / 1e6:.1f}')" "$1" "$2"
}

declare -A results
for round in $(seq "$rounds"); do
    for kind in ascii sgr; do
        file="$work/$kind"
        bytes=$(stat -c %s "$file")
        ours=$(QT_QPA_PLATFORM=xcb BRAMBLET_BENCH_CAT_FILE="$file" "$bench" \
            --benchmark_filter='cat 32 MiB in a shown view' 2>/dev/null |
            awk -F'[=M]' '/bytes_per_second/ {for (i = 1; i <= NF; i++) if ($i ~ /bytes_per_second/) print $(i + 1)}' | head -1)
        # Google Benchmark reports MiB/s; turn it into MB/s like the others.
        ours=$(python3 -c "print(f'{float(\"${ours:-0}\") * 1.048576:.1f}')")
        results[ours,$kind]+="$ours "
        echo "round $round $kind bramblet $ours MB/s"
        if command -v st >/dev/null; then
            rm -f "$work/t"
            inside "$file" "$work/t" st -g 200x50 -e
            if [ -s "$work/t" ]; then
                r=$(rate "$bytes" "$(cat "$work/t")"); results[st,$kind]+="$r "
                echo "round $round $kind st $r MB/s"
            fi
        fi
        if command -v konsole >/dev/null; then
            rm -f "$work/t"
            inside "$file" "$work/t" dbus-run-session -- konsole --separate --nofork --hide-menubar --hide-tabbar \
                -p TerminalColumns=200 -p TerminalRows=50 -e
            if [ -s "$work/t" ]; then
                r=$(rate "$bytes" "$(cat "$work/t")"); results[konsole,$kind]+="$r "
                echo "round $round $kind konsole $r MB/s"
            fi
        fi
    done
done

echo
echo "medians (MB/s):"
for key in "${!results[@]}"; do
    median=$(python3 -c "import statistics, sys; print(statistics.median(float(x) for x in sys.argv[1:]))" ${results[$key]})
    echo "  $key: $median   (${results[$key]})"
done | sort
