#!/usr/bin/env bash
# Builds the window benchmark in Release (build-release/, tests left out) and runs it on a
# virtual X display of 1920x1080 (the window is painted as on a bench's screen).
# Arguments go to window_bench, e.g.  bench/run_window.sh --seconds 60
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
orvel_install_deps
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_WERROR=OFF >/dev/null
# Two cores are shared: build with two jobs at most.
cmake --build build-release -j2 --target window_bench OrvelTool orvel-sim
exec xvfb-run -a -s '-screen 0 1920x1080x24 -nolisten tcp' \
  env QT_QPA_PLATFORM=xcb build-release/bench/window_bench --bin build-release "$@"
