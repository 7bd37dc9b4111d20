#!/bin/sh
# The program's light start from the outside: the zelko executable needs none
# of the desktop program's libraries (Qt, libcurl, libvips), the desktop
# program and its image library are loaded from beside the executable alone,
# never from the working folder or a folder the environment names, and an
# installed copy finds both and reads a snap exactly as the build tree does.
# Usage: light_start_test.sh PATH-TO-ZELKO BUILD-FOLDER MODULE-FOLDER
# (MODULE-FOLDER: where the modules live under the build folder, lib/zelko or
# lib/<architecture>/zelko)
set -eu
zelko="$1"
build="$2"
modules="$3"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# What the dynamic loader would load for the executable itself.
LD_TRACE_LOADED_OBJECTS=1 "$zelko" >"$scratch/needed" || fail "the loader could not trace zelko"
for library in libQt6 libvips libcurl libsecret libX11; do
  ! grep -q "$library" "$scratch/needed" || { cat "$scratch/needed"; fail "zelko itself loads $library"; }
done
env -u DISPLAY -u WAYLAND_DISPLAY "$zelko" --version | grep -Eq '^zelko [0-9A-Za-z.+-]+$' || fail "--version"

# The desktop program itself links the image library's codecs no more: they
# come with the image module, when a snap is read.
/lib64/ld-linux-x86-64.so.2 --list "$build/$modules/libzelko-app.so" >"$scratch/app" 2>&1 ||
  fail "the loader could not trace the desktop program"
grep -q libQt6Widgets "$scratch/app" || { cat "$scratch/app"; fail "the trace of the desktop program is not a full one"; }
! grep -q libvips "$scratch/app" || fail "the desktop program loads libvips at start"
# Nor the keyring's stack (its helper process has it) or a network library
# (a second start reaches the agent through a plain Unix-domain socket).
# libgcrypt stays: Qt's D-Bus library brings it through libsystemd.
for library in libsecret libgio libQt6Network; do
  ! grep -q "$library" "$scratch/app" || { grep "$library" "$scratch/app"; fail "the desktop program loads $library"; }
done
/lib64/ld-linux-x86-64.so.2 --list "$build/$modules/libzelko-imaging.so" | grep -q libvips ||
  fail "the image module does not link libvips"

# A copy of the executable without its libraries beside it loads none, even
# when the working folder and LD_LIBRARY_PATH hold the program's libraries.
mkdir -p "$scratch/lonely/bin" "$scratch/bait/$modules"
cp "$zelko" "$scratch/lonely/bin/zelko"
cp "$build/$modules/libzelko-app.so" "$build/$modules/libzelko-imaging.so" "$scratch/bait/$modules/"
cp "$build/$modules/libzelko-app.so" "$build/$modules/libzelko-imaging.so" "$scratch/bait/"
status=0
(cd "$scratch/bait" && env -u DISPLAY LD_LIBRARY_PATH="$scratch/bait:$scratch/bait/$modules" \
  "$scratch/lonely/bin/zelko" --menubar-icon "$scratch/lonely.png" >"$scratch/lonely.out" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "a lonely zelko started the desktop program from elsewhere"
[ ! -e "$scratch/lonely.png" ] || fail "a lonely zelko drew an icon"
grep -q "cannot load" "$scratch/lonely.out" || { cat "$scratch/lonely.out"; fail "a lonely zelko did not say why it stopped"; }

# An installed copy: the desktop program and the image module are found from
# the installed layout, and a saved snap reads as in the build tree.
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "install"; }
env -u DISPLAY "$zelko" --menubar-icon "$scratch/icon.png" || fail "--menubar-icon from the build tree"
reading() {
  env -u DISPLAY -u XDG_RUNTIME_DIR ZELKO_ENDPOINT=http://127.0.0.1:9/api/zelko \
    ZELKO_TRANSLATE_BASE_URL=http://127.0.0.1:9 "$1" --ocr "$scratch/icon.png" --no-translate >"$2" 2>"$2.err" ||
    { cat "$2" "$2.err"; fail "$1 --ocr exited non-zero"; }
  [ ! -s "$2.err" ] || { cat "$2.err"; fail "$1 --ocr wrote to standard error"; }
}
reading "$zelko" "$scratch/built.txt"
reading "$scratch/prefix/bin/zelko" "$scratch/installed.txt"
# Each part's time, "(0.88s)", differs from run to run.
untimed() { sed -E 's/ \([0-9.]+s\)$//' "$1"; }
untimed "$scratch/built.txt" >"$scratch/built.untimed"
untimed "$scratch/installed.txt" >"$scratch/installed.untimed"
cmp -s "$scratch/built.untimed" "$scratch/installed.untimed" ||
  { diff "$scratch/built.untimed" "$scratch/installed.untimed"; fail "the installed copy read the snap differently"; }
! grep -q "image library could not be loaded" "$scratch/installed.txt" || fail "the installed copy found no image module"
echo "light start: ok"
