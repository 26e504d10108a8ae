#!/usr/bin/env bash
# Builds the station benchmark in Release (build-release/, tests left out) and runs it.
# Arguments go to station_bench, e.g.  bench/run_station.sh --units 1,16,32 --latency 2 --runs 3
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
orvel_install_deps
# Warnings as errors off, whatever test.sh's package step left in the folder's cache.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_WERROR=OFF >/dev/null
# Two cores are shared: build with two jobs at most.
cmake --build build-release -j2 --target station_bench orvel-station OrvelTool orvel-sim
exec build-release/bench/station_bench --bin build-release "$@"
