#!/usr/bin/env bash
# Starts a simulated unit (orvel-sim) and OrvelTool together, so the whole road can be
# watched without hardware: identification, firmware update, restart, configuration read,
# automatic repair, editing and "CONFIGURAR". Extra arguments go to orvel-sim, e.g.
#   tools/demo.sh --drop 0.05 --seed 1     (a flaky cable)
# Usually started by ./run.sh --demo, which builds first. ORVEL_BUILD names another build
# folder than build/.
#
# No root needed: orvel-sim links the unit as /dev/ttyORVEL0 when it may write /dev, and
# otherwise as ttyORVEL0 in the user's own folder ($XDG_RUNTIME_DIR, or /tmp/orvel-UID),
# where OrvelTool looks as well. Whatever ends the demo (closing OrvelTool, Ctrl+C, SIGTERM,
# a closed terminal) ends both programs and removes the link.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ORVEL_BUILD:-build}
sim=$build/orvel-sim
tool=$build/OrvelTool
for exe in "$sim" "$tool"; do
  if [ ! -x "$exe" ]; then
    echo "$exe is missing: build first (./run.sh --demo builds and starts this demo)." >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-demo.XXXXXX")
log="$work/orvel-sim.log"
sim_pid=""
tool_pid=""
link=""      # the simulator's link and the terminal it points to, once it has said so
terminal=""

# SIGTERM to each running process given, SIGKILL to those still there after 5 s; reaps them.
stop_processes() {
  local pid alive
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    alive=0
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for pid in "$@"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

cleanup() {
  local pids=()
  [ -n "$tool_pid" ] && pids+=("$tool_pid")
  [ -n "$sim_pid" ] && pids+=("$sim_pid")
  [ ${#pids[@]} -eq 0 ] || stop_processes "${pids[@]}"
  tool_pid=""
  sim_pid=""
  # The simulator removes its link when it ends, but not when it had to be killed.
  if [ -n "$link" ] && [ -L "$link" ] && [ "$(readlink "$link" 2>/dev/null)" = "$terminal" ]; then
    rm -f "$link" || true
  fi
}

summary() {
  echo
  echo "Trace and summary of the simulated unit: $log"
  sed -n '/=== orvel-sim summary ===/,$p' "$log"
}

# A stop signal ends everything, then the script, with the shell's usual status. Output may
# no longer reach anyone (a closed terminal), which must not cut the cleanup short.
on_signal() {
  trap '' INT TERM HUP
  cleanup
  summary 2>/dev/null || true
  trap - EXIT
  exit "$1"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# A unit with old firmware and an empty configuration memory takes the longest road.
"$sim" --fw 2.42 --config blank --trace "$@" >"$log" 2>&1 &
sim_pid=$!

for _ in $(seq 50); do
  grep -q "stop with" "$log" 2>/dev/null && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
    echo "The simulated unit did not start:" >&2
    cat "$log" >&2
    exit 2
  fi
  sleep 0.1
done

# "orvel-sim: unit on LINK -> /dev/pts/N; hardware ..."
unit_line=$(grep -m1 '^orvel-sim: unit on ' "$log" || true)
if [ -n "$unit_line" ]; then
  link=${unit_line#orvel-sim: unit on }
  link=${link%% -> *}
  terminal=${unit_line#* -> }
  terminal=${terminal%%;*}
fi
name=${link##*/}

cat <<TEXT
A simulated Orvel unit (firmware 2.42, blank configuration) is on ${name:-?} (${link:-?}).
In OrvelTool:
  1. pick ${name:-it} in the port list and press the connect button (the USB plug);
  2. watch the firmware update to 2.43, the restart, the configuration read and the
     automatic repair of the blank configuration;
  3. change a value and press "CONFIGURAR".
Close OrvelTool to end the demo. The unit's trace: $log
TEXT

# In the background, so that a stop signal is handled at once rather than once the tool
# has exited.
"$tool" &
tool_pid=$!
status=0
wait "$tool_pid" || status=$?
tool_pid=""
cleanup
summary
exit "$status"
