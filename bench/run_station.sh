#!/usr/bin/env bash
# Builds the station benchmark in Release (build-release/, tests left out) and runs it.
# Arguments go to station_bench, e.g.  bench/run_station.sh --runs 5
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
orvel_install_deps
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF >/dev/null
# Two cores are shared: build with two jobs at most.
cmake --build build-release -j2 --target station_bench orvel-station OrvelTool orvel-sim
exec build-release/bench/station_bench --bin build-release "$@"
