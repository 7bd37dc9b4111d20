#!/bin/sh
# Runs the LockedKeyring tests against GNOME Keyring with its login keyring
# locked: a D-Bus session and a home of their own, a keyring created with a
# password and then restarted without it, so that every change asks for the
# password through GNOME's real prompt on the test session's X server.
# Usage: locked_keyring.sh PATH-TO-locked_keyring_tests
set -eu
tests="$1"
home=$(mktemp -d /tmp/zelko-locked.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
cat >"$home/session" <<'SESSION'
set -eu
printf "zelko-locked" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
keyring() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    awk '/uint32/ {print $2}'
}
# The keyring answers once it is up; stopping it locks the login keyring,
# and the bus starts it again, locked, at the next call.
for _ in $(seq 1 50); do [ -n "$(keyring)" ] && break; sleep 0.1; done
pid=$(keyring)
[ -n "$pid" ] || { echo "the keyring did not start"; exit 1; }
kill "$pid"
while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
status=0
ZELKO_LOCKED_KEYRING=1 "$1" --gtest_filter='LockedKeyring.*' || status=$?
pid=$(keyring)
[ -n "$pid" ] && kill "$pid"
pkill -f -U "$(id -u)" "gcr-prompter" 2>/dev/null || true
exit $status
SESSION
HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/.config" \
  dbus-run-session -- sh "$home/session" "$tests"
