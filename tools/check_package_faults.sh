#!/usr/bin/env bash
# Shows that tools/check_package.sh rejects packages it must reject: the given good package
# relabelled with another version, one that lacks a documented file, and one that only
# lintian faults (a description line too long for a terminal); that without a package it
# prints its usage; and that, stopped while the packaged tool runs on its virtual display,
# it leaves no program behind. Run by test.sh after the good package has passed.
#   tools/check_package_faults.sh build-release/orveltool_2.43.A_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-package-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$deb" "$work/good"

# Each case: a name, then how the unpacked package is spoiled.
spoil_version() { sed -i 's/^Version: .*/Version: 9.99.Z/' "$1/DEBIAN/control"; }
spoil_files() { rm "$1/usr/share/doc/orveltool/docs/window-wide.png"; }
spoil_lint() { sed -i "/^Description:/a\\ $(printf 'lint%.0s' {1..30})" "$1/DEBIAN/control"; }
status=0
for fault in version files lint; do
  cp -a "$work/good" "$work/$fault"
  "spoil_$fault" "$work/$fault"
  dpkg-deb --root-owner-group -b "$work/$fault" "$work/$fault.deb" >/dev/null
  if "$here/check_package.sh" "$work/$fault.deb" >"$work/$fault.log" 2>&1; then
    echo "package fault check: the package spoiled in its $fault passed" >&2
    status=1
  else
    echo "package fault check: package spoiled in its $fault rejected ($(tail -n1 "$work/$fault.log"))"
  fi
done

usage_status=0
"$here/check_package.sh" >/dev/null 2>"$work/usage.log" || usage_status=$?
if [ "$usage_status" -eq 2 ] && grep -q '^usage: ' "$work/usage.log"; then
  echo "package fault check: without a package, the check prints its usage"
else
  echo "package fault check: without a package, the check ended with status $usage_status and no usage" >&2
  status=1
fi

# In a session of its own, so that whatever it leaves behind can be found.
setsid "$here/check_package.sh" "$deb" >"$work/stopped.log" 2>&1 &
check_pid=$!
session=$(ps -o sid= -p "$check_pid" | tr -d ' ')
running=""
for _ in $(seq 300); do
  running=$(ps -o comm= -s "$session" || true)
  grep -qx Xvfb <<<"$running" && grep -qx OrvelTool <<<"$running" && break
  kill -0 "$check_pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$check_pid" 2>/dev/null || true
wait "$check_pid" || true
sleep 0.5
left=$({ ps -o pid= -s "$session" || true; } | tr -d ' ' | tr '\n' ' ')
if ! grep -qx Xvfb <<<"$running" || ! grep -qx OrvelTool <<<"$running"; then
  echo "package fault check: the check never ran the tool on its display" >&2
  status=1
elif [ -n "$left" ]; then
  echo "package fault check: the check, stopped, left processes $left behind" >&2
  kill $left 2>/dev/null || true
  status=1
else
  echo "package fault check: the check, stopped while the tool ran, left nothing behind"
fi
exit "$status"
