#!/usr/bin/env bash
# Builds the record benchmark in Release (build-release/, tests left out), starts a private
# PostgreSQL server for it (tools/test_postgres.sh, durable: fsync on, as a real server runs)
# and runs it; the server is stopped and its folder removed however the run ends.
# Arguments go to record_bench, e.g.  bench/run_record.sh --jobs 2000
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
orvel_install_deps "${orvel_record_test_packages[@]}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_WERROR=OFF >/dev/null
# Two cores are shared: build with two jobs at most.
cmake --build build-release -j2 --target record_bench
server=$(mktemp -d "${TMPDIR:-/tmp}/orvel-pg-bench.XXXXXX")
trap 'tools/test_postgres.sh stop "$server"; rm -rf "$server"' EXIT
ORVEL_TEST_POSTGRES=required ORVEL_TEST_POSTGRES_DURABLE=1 tools/test_postgres.sh start "$server"
# The files' folder: on the disk, as the station's data folder is (not a tmpfs).
PGPASSFILE=$server/pgpass build-release/bench/record_bench --pg "$(cat "$server/url")" --dir "$PWD/build-release" "$@"
