#!/usr/bin/env bash
# Checks a built OrvelTool package the way a packager would, without installing it:
# its control fields, its exact file list, lintian, the desktop entries and the AppStream
# metainfo, binaries that load nothing from the build tree, and that the packaged OrvelTool
# starts, offscreen and on a virtual X display, with its caption and its icon, as does the
# station's window. Run by test.sh after tools/package.sh. Interrupted, it ends the programs
# it started.
#   tools/check_package.sh build-release/orveltool_2.43.A_amd64.deb
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: tools/check_package.sh PACKAGE.deb   (e.g. build-release/orveltool_2.43.A_amd64.deb)" >&2
  exit 2
fi
deb=$(realpath "$1")
fail() { echo "package check: $*" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orveltool ] || fail "package name $(field Package)"
version=$(field Version)
depends=$(field Depends)
# libqt6gui6 brings Qt's xcb and offscreen platform plugins, without which no window opens.
# libsqlite3-0 and libpq5 keep orvel-station's record.
for d in libqt6widgets6 libqt6gui6 libqt6serialport6 libqt6network6 libarchive13 libc6 libstdc++6 fonts-liberation2 \
         libsqlite3-0 libpq5; do
  [[ ", $depends," == *", $d"[\ ,]* ]] || fail "Depends lacks $d: $depends"
done

# Regular files only (directories end in /), owned by root.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
# Each program with its man page.
programs=(OrvelTool orvel-sim orvel-station)
expected="./usr/share/applications/orveltool.desktop
./usr/share/applications/orvel-station.desktop
./usr/share/metainfo/br.com.corvane.orveltool.metainfo.xml
./usr/share/doc/orveltool/99-orvel.rules
./usr/share/doc/orveltool/README.md
./usr/share/doc/orveltool/changelog.gz
./usr/share/doc/orveltool/copyright
./usr/share/doc/orveltool/docs/station-window-stopped.png
./usr/share/doc/orveltool/docs/station-window.png
./usr/share/doc/orveltool/docs/window-wide.png
./usr/share/doc/orveltool/docs/window.png"
for exe in "${programs[@]}"; do
  expected+=$'\n'"./usr/bin/$exe"$'\n'"./usr/share/man/man1/$exe.1.gz"
done
for px in 16 22 24 32 48 64 128 256; do
  expected+=$'\n'"./usr/share/icons/hicolor/${px}x${px}/apps/orveltool.png"
done
expected+=$'\n'"./usr/share/icons/hicolor/scalable/apps/orveltool.svg"
if [ "$files" != "$(sort <<<"$expected")" ]; then
  diff <(sort <<<"$expected") <(echo "$files") >&2 || true
  fail "unexpected file list (< expected, > packaged)"
fi
dpkg-deb -c "$deb" | awk '$2 != "root/root" {bad = 1} END {exit bad}' || fail "files not owned by root"

# Programs started here run in the background and are waited for, so that a signal is
# handled at once; on any end they are stopped by PID. (Background programs of a script
# ignore Ctrl+C: only this script's own kill reaches them.)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-package.XXXXXX")
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Waits for a child started here and forgets it, so that its PID, free again, is never
# killed; its exit status goes to `status`.
wait_child() {
  local pid=$1 p keep=()
  status=0
  wait "$pid" || status=$?
  for p in "${children[@]}"; do [ "$p" = "$pid" ] || keep+=("$p"); done
  children=("${keep[@]}")
}
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# lintian: no error, and no warning unless the package's override file gives the reason.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 &
children+=($!)
wait_child $!
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian found errors or warnings (status $status)"

dpkg-deb -x "$deb" "$work/root"
root=$work/root

desktop-file-validate "$root/usr/share/applications/orveltool.desktop" || fail "desktop entry"
# The second menu entry opens the station's window.
station_entry=$root/usr/share/applications/orvel-station.desktop
desktop-file-validate "$station_entry" || fail "the station's desktop entry"
grep -qx 'Exec=orvel-station --window' "$station_entry" || fail "the station's menu entry does not open its window"
grep -qx 'Name=Estação de produção' "$station_entry" || fail "the station's menu entry is not \"Estação de produção\""
metainfo=$root/usr/share/metainfo/br.com.corvane.orveltool.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "AppStream metainfo"; }
# Software centres find the window's menu entry through the metainfo.
grep -q '<launchable type="desktop-id">orveltool.desktop</launchable>' "$metainfo" || fail "metainfo names no menu entry"
grep -q '<launchable type="desktop-id">orvel-station.desktop</launchable>' "$metainfo" ||
  fail "metainfo does not name the station's menu entry"
for exe in "${programs[@]}"; do
  # Each man page formats without a warning.
  man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$exe.1.gz" 2>&1 >/dev/null) || true
  [ -z "$man_warnings" ] || fail "man page of $exe: $man_warnings"
done
for exe in "${programs[@]}"; do
  [ -x "$root/usr/bin/$exe" ] || fail "$exe is not executable"
  # grep reads the whole listing (no -q), so readelf never meets a closed pipe (pipefail).
  if readelf -d "$root/usr/bin/$exe" | grep -E 'R(UN)?PATH' >/dev/null; then fail "$exe carries a library search path"; fi
done
for px in 16 32 256; do
  file "$root/usr/share/icons/hicolor/${px}x${px}/apps/orveltool.png" | grep "$px x $px" >/dev/null || fail "icon ${px}x$px"
done

# The packaged tool, run from outside the source and build trees.
cd "$work"
export HOME=$work
# Offscreen: it must start and keep running until stopped.
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/OrvelTool" >"$work/offscreen.log" 2>&1 &
children+=($!)
wait_child $!
[ "$status" -eq 124 ] || { cat "$work/offscreen.log" >&2; fail "OrvelTool ended offscreen with status $status"; }

# The station, from the package, serves a simulated unit through the packaged tool next to
# it: no display, a record with its header and the unit's line.
"$root/usr/bin/orvel-station" --help 2>&1 | grep 'Uso: orvel-station' >/dev/null || fail "orvel-station --help"
# The doctor and the support bundle, from the package, without a display.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/OrvelTool" --doctor >"$work/doctor.log" 2>&1 || status=$?
{ [ "$status" -le 1 ] && grep '^Resultado: ' "$work/doctor.log" >/dev/null; } ||
  { cat "$work/doctor.log" >&2; fail "OrvelTool --doctor ended with status $status"; }
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/OrvelTool" --support-bundle "$work/support.tar.gz" \
  >"$work/bundle.log" 2>&1 || { cat "$work/bundle.log" >&2; fail "OrvelTool --support-bundle"; }
tar -tzf "$work/support.tar.gz" | grep '/diagnostico.txt$' >/dev/null || fail "the support bundle holds no report"
"$root/usr/bin/orvel-sim" --link "$work/ttyORVELPKG" >"$work/sim.log" 2>&1 &
sim_pid=$!
children+=("$sim_pid")
for _ in $(seq 100); do [ -L "$work/ttyORVELPKG" ] && break; sleep 0.1; done
[ -L "$work/ttyORVELPKG" ] || { cat "$work/sim.log" >&2; fail "orvel-sim made no link"; }
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$root/usr/bin/orvel-station" --once --ports "$work/ttyORVELPKG" \
  --record "$work/station.csv" >"$work/station.log" 2>&1 &
children+=($!)
wait_child $!
station_status=$status
kill "$sim_pid" 2>/dev/null || true
wait_child "$sim_pid"
[ "$station_status" -eq 0 ] || { cat "$work/station.log" >&2; fail "orvel-station ended with status $station_status"; }
[ "$(wc -l <"$work/station.csv")" -eq 2 ] && grep ',OK,' "$work/station.csv" >/dev/null ||
  { cat "$work/station.csv" "$work/station.log" >&2; fail "orvel-station recorded no OK line"; }

# While PID runs, for up to 30 s: the first window on the display whose caption the awk
# PROGRAM finds in xwininfo's tree (it prints the window's id and the caption). Sets window,
# shown (the caption) and icon (the start of the window's _NET_WM_ICON).
find_window() {
  local pid=$1 program=$2
  window="" shown="" icon=""
  for _ in $(seq 300); do
    read -r window shown < <(xwininfo -display "$display" -root -tree 2>/dev/null | awk "$program") || true
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # head stops reading early: the rest of the icon's dump ends xprop with SIGPIPE, which is no failure.
  [ -z "$window" ] || icon=$({ xprop -display "$display" -id "$window" _NET_WM_ICON 2>/dev/null || true; } | head -c 200)
}

# On a virtual display: the window shows its caption, with the package's version, and an icon.
caption="OrvelTool v$version"
# Xvfb picks a free display number and tells it through descriptor 3. Without -noreset it
# resets when its last client leaves, and a window started during that reset finds no display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
children+=("$xvfb_pid")
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
display=:$(head -n1 "$work/display")
DISPLAY=$display QT_QPA_PLATFORM=xcb "$root/usr/bin/OrvelTool" >"$work/tool.log" 2>&1 &
tool_pid=$!
children+=("$tool_pid")
# The first window with a versioned caption is the tool's: a wrong version fails at once
# instead of waiting out the bound.
find_window "$tool_pid" 'match($0, /"OrvelTool v[^"]*"/) {print $1, substr($0, RSTART + 1, RLENGTH - 2); exit}'
kill "$tool_pid" 2>/dev/null || true
wait_child "$tool_pid"
[ -n "$window" ] || { cat "$work/tool.log" >&2; fail "no window captioned \"$caption\""; }
[ "$shown" = "$caption" ] || fail "the window is captioned \"$shown\", not \"$caption\""
[[ "$icon" == *"_NET_WM_ICON(CARDINAL)"* ]] || fail "the window has no icon"

# The station's window, as its menu entry opens it: captioned with the version, with the icon,
# serving nothing until its Iniciar; SIGTERM closes it with status 143 (128 + the signal).
station_caption="Estação de produção v$version"
kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb ended after the tool's window closed"; }
DISPLAY=$display QT_QPA_PLATFORM=xcb "$root/usr/bin/orvel-station" --window >"$work/station-window.log" 2>&1 &
station_pid=$!
children+=("$station_pid")
find_window "$station_pid" 'match($0, /"Estação de produção v[^" ]*/) {print $1, substr($0, RSTART + 1, RLENGTH - 1); exit}'
kill "$station_pid" 2>/dev/null || true
wait_child "$station_pid"
[ -n "$window" ] || { cat "$work/station-window.log" "$work/xvfb.log" >&2; fail "no window captioned \"$station_caption\""; }
[ "$shown" = "$station_caption" ] || fail "the station's window is captioned \"$shown\", not \"$station_caption ...\""
[[ "$icon" == *"_NET_WM_ICON(CARDINAL)"* ]] || fail "the station's window has no icon"
[ "$status" -eq 143 ] || { cat "$work/station-window.log" >&2; fail "the station's window ended with status $status on SIGTERM"; }
# The release notes name the version the window shows.
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo lacks release $version"
[ "$(zcat "$root/usr/share/doc/orveltool/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
  fail "the changelog does not begin with $version"
echo "package check: $(basename "$deb") passed (window \"$caption\" with its icon)"
