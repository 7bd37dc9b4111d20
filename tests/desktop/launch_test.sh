#!/bin/sh
# The desktop program from the outside: --help and --menubar-icon with no
# display, and no agent there; a normal start under the test session's X
# server (two log lines in the XDG state folder, the autostart entry, the
# hotkey, a last line when it quits), and a second agent that finds the
# hotkey taken. Usage: launch_test.sh PATH-TO-ZELKO
set -eu
zelko="$1"
scratch=$(mktemp -d)
trap 'kill $first $second 2>/dev/null || true; rm -rf "$scratch"' EXIT
first=""
second=""
fail() { echo "FAIL: $*"; exit 1; }

# No display at all.
env -u DISPLAY -u WAYLAND_DISPLAY "$zelko" --help >"$scratch/help" || fail "--help exited non-zero"
grep -q -- "--region X,Y,W,H" "$scratch/help" || fail "--help printed no usage"
env -u DISPLAY "$zelko" --version | grep -Eq '^zelko [0-9A-Za-z.+-]+$' || fail "--version"
env -u DISPLAY "$zelko" --menubar-icon "$scratch/icon.png" || fail "--menubar-icon exited non-zero"
python3 - "$scratch/icon.png" <<'PY' || fail "icon is not a 180x180 PNG"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
width, height = struct.unpack('>II', data[16:24])
assert (width, height) == (180, 180), (width, height)
PY

# Without XDG_RUNTIME_DIR (a terminal over SSH, a cron job) the modes that
# need no desktop print nothing but their own output.
# With every reader pointed at closed ports, --preview fails its reading,
# which it says on standard output and in its status alone.
quiet() {
  expected="$1"
  shift
  status=0
  env -u XDG_RUNTIME_DIR -u DISPLAY ZELKO_ENDPOINT=http://127.0.0.1:9/api/zelko \
    ZELKO_TRANSLATE_BASE_URL=http://127.0.0.1:9 "$zelko" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq "$expected" ] || fail "$* exited with $status, not $expected"
  [ ! -s "$scratch/err" ] || { cat "$scratch/err"; fail "$* wrote to standard error"; }
  [ -s "$scratch/out" ] || [ "$1" = "--menubar-icon" ] || fail "$* printed nothing"
}
quiet 0 --menubar-icon "$scratch/quiet.png"
quiet 0 --ocr "$scratch/icon.png" --no-translate
quiet 1 --preview "$scratch/icon.png" "$scratch/preview.png"
grep -q "^error: " "$scratch/out" || fail "the failed --preview printed no error line"

# What needs a screen says so and fails, the agent included: no agent that
# nobody sees, and no start at login turned on for it.
for mode in "--region 0,0,10,10" "--demo dark" "--snap" ""; do
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/headless" XDG_CONFIG_HOME="$scratch/headless/.config" \
    XDG_STATE_HOME="$scratch/headless/state" timeout 10 "$zelko" $mode >"$scratch/out" 2>"$scratch/err" &&
    fail "'$mode' without a display exited 0"
  grep -q "needs a desktop session" "$scratch/err" || { cat "$scratch/err"; fail "'$mode' without a display gave no clear message"; }
  [ ! -e "$scratch/headless" ] || { find "$scratch/headless"; fail "'$mode' without a display wrote in the home"; }
done

# A normal start on the session's display, in a home of its own.
# Each home has its own runtime folder, so agents in different homes do not
# see each other as a running copy. What the agent writes to standard error
# is kept in the home's errors file.
start_agent() {
  home="$1"
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  env -u XDG_STATE_HOME HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" \
    OV_TEST_FRESH_MAC=1 "$zelko" >/dev/null 2>>"$home/errors" &
  echo $!
}
wait_lines() {
  for _ in $(seq 1 100); do
    [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "expected $2 lines in $1"
}
strip() { cut -d' ' -f4- "$1"; }

# Without XDG_STATE_HOME the log goes to ~/.local/state/zelko/, whose
# folders the agent makes, readable by the user alone.
log_of() { echo "$scratch/$1/.local/state/zelko/zelko.log"; }
first=$(start_agent "$scratch/one")
wait_lines "$(log_of one)" 2
for folder in .local/state .local/state/zelko; do
  [ "$(stat -c %a "$scratch/one/$folder")" = 700 ] || fail "$folder was made with mode $(stat -c %a "$scratch/one/$folder")"
done
# The first start greets the user once; Escape closes the greeting.
visible() { xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1; }
for _ in $(seq 1 50); do visible "$first" && break; sleep 0.1; done
visible "$first" || fail "nothing shown at the first start"
for _ in $(seq 1 50); do
  visible "$first" || break
  xdotool key Escape
  sleep 0.2
done
visible "$first" && fail "Escape did not close the first start's greeting"
sleep 0.5
strip "$(log_of one)" >"$scratch/one.lines"
printf '%s\n' "started, Ctrl+Super+T ready" \
  "screen recording: on, openai key: missing, readers: zelko server, free reader" >"$scratch/expected"
diff "$scratch/expected" "$scratch/one.lines" || fail "first agent's start lines"
# The entry starts the program that wrote it: here the build tree's.
grep -qxF "Exec=\"$zelko\"" "$scratch/one/.config/autostart/zelko.desktop" || fail "no autostart entry for $zelko"
grep -qxF "TryExec=$zelko" "$scratch/one/.config/autostart/zelko.desktop" || fail "the autostart entry has no TryExec"
grep -q '"loginAsked": true' "$scratch/one/.config/zelko/settings.json" || fail "loginAsked not stored"

second=$(start_agent "$scratch/two")
wait_lines "$(log_of two)" 1
head -n 1 "$(log_of two)" | cut -d' ' -f4- | grep -qx "started, but Ctrl+Super+T is taken by another app" ||
  fail "second agent did not see the hotkey taken"

# Starting again in the same session hands over to the running agent, which
# shows its welcome alert; the new process ends at once with status 0.
env -u XDG_STATE_HOME HOME="$scratch/one" XDG_CONFIG_HOME="$scratch/one/.config" XDG_RUNTIME_DIR="$scratch/one/runtime" \
  timeout 10 "$zelko" >/dev/null 2>&1 || fail "the reopening start did not end with status 0"
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --pid "$first" >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --onlyvisible --pid "$first" >/dev/null 2>&1 || fail "no welcome alert after a second start"
[ "$(wc -l <"$(log_of one)")" -eq 2 ] || fail "the second start logged a start"
# A normal start, its greeting and a second start's alert say nothing on
# standard error.
[ ! -s "$scratch/one/errors" ] || fail "the agent wrote to standard error: $(cat "$scratch/one/errors")"

# The session ending the agent leaves its last line in the log.
# The agent is no child of this shell: an ended one may stay a zombie.
running() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
kill "$first"
for _ in $(seq 1 100); do running "$first" || break; sleep 0.1; done
running "$first" && fail "the agent did not end on SIGTERM"
[ "$(tail -n 1 "$(log_of one)" | cut -d' ' -f4-)" = "quit on signal 15" ] ||
  { cat "$(log_of one)"; fail "no last line when the agent was ended"; }

# A later start of the first home registers no login item again, and
# greets nobody.
rm "$scratch/one/.config/autostart/zelko.desktop"
first=$(start_agent "$scratch/one")
wait_lines "$(log_of one)" 5
sleep 0.5
[ ! -e "$scratch/one/.config/autostart/zelko.desktop" ] || fail "login item registered twice"
visible "$first" && fail "a later start greeted again"
kill "$first" "$second" 2>/dev/null || true

# Two starts at the same moment (autostart and a click at login) make one
# agent: the other hands over to it and ends with status 0.
# Started here rather than through start_agent, so that their statuses can
# be waited for.
mkdir -p "$scratch/three/runtime"
chmod 700 "$scratch/three/runtime"
race() {
  exec env -u XDG_STATE_HOME HOME="$scratch/three" XDG_CONFIG_HOME="$scratch/three/.config" \
    XDG_RUNTIME_DIR="$scratch/three/runtime" OV_TEST_FRESH_MAC=1 "$zelko" >/dev/null 2>&1
}
race &
first=$!
race &
second=$!
ended=""
for _ in $(seq 1 150); do
  if ! kill -0 "$first" 2>/dev/null; then ended=$first; break; fi
  if ! kill -0 "$second" 2>/dev/null; then ended=$second; break; fi
  sleep 0.1
done
[ -n "$ended" ] || fail "two starts at once left two agents running"
wait "$ended" || fail "the start that handed over ended with a failure"
[ "$ended" = "$first" ] && running=$second || running=$first
kill -0 "$running" 2>/dev/null || fail "no agent runs after two starts at once"
[ "$(grep -c '^.* started' "$(log_of three)")" -eq 1 ] || fail "two starts at once each logged a start"
echo "launch tests passed"
