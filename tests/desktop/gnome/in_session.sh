#!/bin/sh
# Runs a command in scripts/gnome-session for ctest, or skips (status 77)
# where the session cannot run: it runs as a user made for the tests, which
# only root may make and become, and it needs GNOME Shell.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the GNOME session runs as a user made for the tests, which needs root"
  exit 77
fi
if ! command -v gnome-shell >/dev/null; then
  echo "skipped: gnome-shell is not installed (scripts/install-deps)"
  exit 77
fi
exec "$(dirname "$0")/../../../scripts/gnome-session" "$@"
