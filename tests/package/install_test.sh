#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the layout a desktop installation needs, and
# starts both programs from there: pomwix-cli lists a catalogue that it seeds from the installed
# tables, and the window comes up on the offscreen platform and keeps running until it is ended.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$1
source_dir=$2

work=$(mktemp -d)
window_pid=
cleanup() {
  if [ -n "$window_pid" ]; then kill -KILL "$window_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

# The layout.
expected=(
  bin/pomwix bin/pomwix-cli
  share/pomwix/cn-engine.dbf share/pomwix/eng-engine.dbf share/pomwix/ffa.dbf share/pomwix/pomwix.gif
  share/applications/org.pomwix.pomwix.desktop
  share/metainfo/org.pomwix.pomwix.metainfo.xml
  share/icons/hicolor/scalable/apps/pomwix.svg
  share/man/man1/pomwix.1 share/man/man1/pomwix-cli.1
  share/doc/pomwix/copyright share/doc/pomwix/changelog
)
# Every document and picture shipped in data/ is installed beside the catalogues.
for f in "$source_dir"/data/*.htm "$source_dir"/data/*.doc "$source_dir"/data/*.gif "$source_dir"/data/docs/*; do
  [ -e "$f" ] && expected+=("share/pomwix/$(basename "$f")")
done
for f in "${expected[@]}"; do
  [ -s "$prefix/$f" ] || fail "$f is not installed (or empty)"
done
for f in bin/pomwix bin/pomwix-cli; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
# One menu entry, and the icon it names is the application icon.
entries=("$prefix"/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] || fail "more than one menu entry: ${entries[*]}"
grep -qx 'Icon=pomwix' "${entries[0]}" || fail "the menu entry does not name the icon pomwix"
cmp -s "$prefix/share/icons/hicolor/scalable/apps/pomwix.svg" "$source_dir/data/art/app.svg" \
  || fail "the installed scalable icon is not the window's artwork data/art/app.svg"
# No other icon of the program in the theme.
others=$(find "$prefix/share/icons" -type f ! -name pomwix.svg ! -name pomwix.png)
[ -z "$others" ] || fail "other icons installed: $others"
# The PNG icons have the size of their folder.
for size in 16 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/pomwix.png
  [ -s "$png" ] || fail "the ${size}x${size} icon is not installed"
  actual=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png") \
    || fail "$png is not a PNG file"
  [ "$actual" = "${size}x${size}" ] || fail "$png is $actual"
done
# The manual pages format without a warning.
for page in pomwix.1 pomwix-cli.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$prefix/share/man/man1/$page" 2>&1 >/dev/null) \
    || fail "man cannot format $page: $warnings"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

# The programs, run from the prefix and a fresh home. Nothing names the installed data: the
# programs find it as share/pomwix beside their bin folder, although the prefix they were built
# for is another one and the build folder's data is still there.
home=$work/home
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$work/runtime
unset POMWIX_DATA_DIR POMWIX_INSTALL_DATA_DIR

"$prefix/bin/pomwix-cli" --help | grep -q '^Subcommands:' || fail "pomwix-cli --help lists no commands"

# A data folder without tables is seeded from the installed ones; the listing is the one the
# build's tables give.
listed=$("$prefix/bin/pomwix-cli" catalog list --catalog cn) || fail "pomwix-cli catalog list failed"
[ -n "$listed" ] || fail "the installed Chinese catalogue lists no target"
[ -f "$XDG_DATA_HOME/pomwix/cn-engine.dbf" ] || fail "the data folder was not seeded from the installation"
reference=$("$prefix/bin/pomwix-cli" --data-dir "$work/reference" catalog list --catalog cn)
[ "$listed" = "$reference" ] || fail "the seeded catalogue differs from the installed one"
# A table changed in the installation shows through, so the data came from the installed tree and
# not from the build folder: with the Chinese table in place of ffa.dbf, a fresh data folder lists
# the Chinese targets (their names; the regions are named per catalogue) as its free-for-all one.
cp "$prefix/share/pomwix/cn-engine.dbf" "$prefix/share/pomwix/ffa.dbf"
swapped=$("$prefix/bin/pomwix-cli" --data-dir "$work/swapped" catalog list --catalog ffa) \
  || fail "pomwix-cli catalog list of the changed installation failed"
[ "$(cut -f1 <<<"$swapped")" = "$(cut -f1 <<<"$listed")" ] || fail "the programs did not take their data from $prefix/share/pomwix"
"$prefix/bin/pomwix-cli" robots --url http://www.example.com/ >/dev/null || fail "pomwix-cli robots failed"
grep -q '^Sitemap: http://www.example.com/sitemaps.xml' "$home/robots.txt" || fail "robots.txt lacks its Sitemap line"

# The window: up on the offscreen platform for three seconds, then ended by SIGTERM (not by a
# crash of its own).
QT_QPA_PLATFORM=offscreen "$prefix/bin/pomwix" >"$work/window.log" 2>&1 &
window_pid=$!
for _ in $(seq 30); do
  kill -0 "$window_pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$window_pid" 2>/dev/null; then
  status=0
  wait "$window_pid" || status=$?
  window_pid=
  fail "the window ended on its own with status $status: $(cat "$work/window.log")"
fi
kill -TERM "$window_pid"
status=0
wait "$window_pid" || status=$?
window_pid=
[ "$status" -eq 143 ] || fail "the window ended with status $status after SIGTERM: $(cat "$work/window.log")"
echo "install_test: installed layout complete; pomwix-cli and the window run from $prefix"
