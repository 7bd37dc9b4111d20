#!/bin/sh
# Runs the LockedKeyring tests against GNOME Keyring with its login keyring
# locked: a D-Bus session and a home of their own, a keyring created with a
# password and then restarted without it, so that every change asks for the
# password through GNOME's real prompt on the test session's X server. The
# LockedKeyringWithKey tests run in a second such session whose keyring held
# a saved key when it was locked.
# Usage: locked_keyring.sh PATH-TO-locked_keyring_tests
set -eu
tests="$1"
home=$(mktemp -d /tmp/zelko-locked.XXXXXX)
trap 'rm -rf "$home"' EXIT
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
unlocked() {
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets/collection/login \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null |
    grep -q "boolean false"
}
if [ "$2" = "with-key" ]; then
  for _ in $(seq 1 50); do unlocked && break; sleep 0.1; done
  printf "sk-saved" | timeout 20 secret-tool store --label="Zelko (openai)" service Zelko account openai ||
    { echo "the key could not be saved before locking the keyring"; exit 1; }
fi
kill "$pid"
while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
status=0
ZELKO_LOCKED_KEYRING=1 "$1" --gtest_filter="$3" || status=$?
pid=$(keyring)
[ -n "$pid" ] && kill "$pid"
pkill -f -U "$(id -u)" "gcr-prompter" 2>/dev/null || true
exit $status
SESSION
status=0
for run in "without-key LockedKeyring.*" "with-key LockedKeyringWithKey.*"; do
  # shellcheck disable=SC2086
  set -- $run
  rm -rf "$home/runtime" "$home/.local" "$home/.config"
  mkdir -m 700 "$home/runtime"
  # The keyrings in a data folder of this home, not the test session's.
  HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    dbus-run-session -- sh "$home/session" "$tests" "$1" "$2" || status=$?
done
exit $status
