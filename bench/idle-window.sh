#!/usr/bin/env bash
# What an idle window costs: the built program on an X server of its own with a window manager
# (openbox) and software GL (Mesa llvmpipe), in a fresh HOME. It skips the welcome, opens a terminal
# at a prompt in the first view, asks for a blinking caret and leaves it alone; then it opens a
# second view with a browser pane on a small local page and goes back to the terminal's view. After
# each step it reports the CPU of the program and its helper processes over the measuring time, and
# their memory (RSS and PSS summed, in MB). Figures only; nothing is asserted (idle-window-results.md).
#
#   bench/idle-window.sh <build folder> [seconds, default 30]
#
# Needs Xvfb, openbox, xdotool and python3. The window is driven with the pointer at fixed places of
# a 1600x1000 screen, where the maximised main window puts its controls.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-30}
program="$(cd "$build" && pwd)/bin/bramblet"
[ -x "$program" ] || { echo "no $program: build bramblet" >&2; exit 1; }

work=$(mktemp -d /tmp/bramblet-idle-XXXXXX)
display=:$((120 + RANDOM % 60))
pids=()
cleanup() {
  # The program first (last started), each waited for: it ends its terminals and writes its state as
  # it quits, on the X server that is still there.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)

# A page that never changes, on a free port of 127.0.0.1.
mkdir -p "$work/page"
echo '<html><body><h1>Idle page</h1><p>Nothing moves here.</p></body></html>' >"$work/page/index.html"
(cd "$work/page" && exec python3 -c '
import http.server, socketserver
server = socketserver.TCPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
print(server.server_address[1], flush=True)
server.serve_forever()' >"$work/port" 2>/dev/null) &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")

home="$work/home"
mkdir -p "$home/.bramblet" "$home/runtime"
chmod 700 "$home/runtime"
# The API stays off.
echo '{"mcp": {"enabled": false}}' >"$home/.bramblet/settings.json"
(
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/runtime \
    LIBGL_ALWAYS_SOFTWARE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
  if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  cd "$home" && exec "$program" >"$work/program.log" 2>&1
) &
app=$!
pids+=($app)

descendants() {
  echo "$1"
  for child in $(ps -e -o pid=,ppid= | awk -v p="$1" '$2 == p { print $1 }'); do descendants "$child"; done
}
ticks() {
  local total=0 t
  for p in $(descendants "$app"); do
    t=$(awk '{ print $14 + $15 }' "/proc/$p/stat" 2>/dev/null || echo 0)
    total=$((total + ${t:-0}))
  done
  echo "$total"
}
memory() {
  local rss=0 pss=0 count=0 r s
  for p in $(descendants "$app"); do
    r=$(awk '/^Rss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    s=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    rss=$((rss + ${r:-0}))
    pss=$((pss + ${s:-0}))
    count=$((count + 1))
  done
  printf 'RSS %d MB, PSS %d MB in %d processes' $((rss / 1024)) $((pss / 1024)) "$count"
}
measure() {
  # The caret blinks for some seconds after the last input, then rests: let it come to rest first.
  sleep 15
  local hz before after
  hz=$(getconf CLK_TCK)
  before=$(ticks)
  sleep "$seconds"
  after=$(ticks)
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v what="$1" -v mem="$(memory)" \
    'BEGIN { printf "%-42s CPU %.2f %% of one core over %d s; %s\n", what, 100 * t / hz / s, s, mem }'
}
click() {
  xdotool mousemove "$1" "$2" click 1
  sleep 3
}

sleep 12
echo "after start (welcome page): $(memory)"
click 746 759 # "I know what I'm doing"
click 782 206 # Terminal
click 793 244 # Home folder
# A blinking caret, as agents, editors and many shells ask for (DECSCUSR 1).
xdotool type "printf '\\033[1 q'"
xdotool key Return
measure "terminal at a prompt"
click 123 98  # a new view
click 782 236 # Browser
xdotool type "http://127.0.0.1:$port/"
xdotool key Return
sleep 6
measure "browser pane shown"
click 63 98 # back to the terminal's view
measure "terminal, after a browser pane was shown"
if grep -q "makeCurrent" "$work/program.log"; then
  echo "the window failed to repaint: $(grep -c makeCurrent "$work/program.log") context errors"
fi
