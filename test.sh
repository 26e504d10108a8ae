#!/usr/bin/env bash
# Installs what is missing; builds the Release configuration of the tool, packages it and
# checks the package; builds the realtime test programs and the benchmarks in that same
# configuration (warnings are errors) and runs those tests; then builds everything with
# AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer and runs every other test
# there; then fuzzes each fuzz target for a short while after replaying its past findings.
# Exits non-zero on any failure or sanitizer report.
#   ORVEL_FUZZ_SECONDS   seconds of fuzzing per target (default 20; 0 only replays)
set -euo pipefail
cd "$(dirname "$0")"
# Each stage says how long the run has taken so far: CI has a time limit to keep under.
stage() { echo "== test.sh: $1 after $SECONDS s"; }
source tools/deps.sh
orvel_install_deps "${orvel_fuzz_packages[@]}" "${orvel_package_packages[@]}" "${orvel_record_test_packages[@]}" \
  "${orvel_test_link_packages[@]}"
stage "dependencies"
export QT_QPA_PLATFORM=offscreen
# The record's tests run against SQLite and a private PostgreSQL server (Debian's, installed
# above): CTest starts it before them, in a folder of its own under /tmp with its socket
# there and no TCP port, as an unprivileged user (the server refuses root), and stops it
# after them even when one fails (tools/test_postgres.sh, the fixture "orvel_postgres" of
# tests/CMakeLists.txt). Here it must run: a server that does not start fails the run.
export ORVEL_TEST_POSTGRES=required

# What a packager builds: Release, only the programs, into a package.
tools/package.sh -DORVEL_WERROR=ON
tools/check_package.sh build-release/orveltool_*.deb
tools/check_package_faults.sh build-release/orveltool_*.deb
stage "package and its checks"

# Tests labelled "realtime" drive the tool against the simulator with the real timers and
# bound their waits for a tool at full speed: they run without the sanitizers, in the same
# Release folder as the package, whose objects they reuse (a third build of the whole tree
# would cost CI minutes). The benchmarks are built there too (they run no test: built so that
# they keep building). Every other test runs in the sanitizer build below. The package's
# programs keep their linker: only the sanitizer build links with lld.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=ON -DORVEL_BENCH=ON -DORVEL_WERROR=ON >/dev/null
cmake --build build-release -j"$(nproc)" --target OrvelTool orvel-station orvel-sim orvel_realtime_tests orvel_benchmarks
ctest --test-dir build-release --output-on-failure -j"$(nproc)" --timeout 600 -L '^realtime$'
stage "realtime tests"

# The sanitizer settings hold for the build too: it runs the test programs to list their
# tests. Leaks inside Qt's and fontconfig's own caches are suppressed (tools/lsan.supp).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
# No benchmarks here: they run no test, and the Release build has compiled them already. The
# realtime programs are not built here either: under the sanitizers they would only measure
# the slowdown.
# The test builds link with lld (tools/deps.sh says why).
orvel_build build-asan -DORVEL_BENCH=OFF -DORVEL_SANITIZE=ON -DORVEL_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600 -LE '^realtime$'
stage "sanitizer build and its tests"

bench/fuzz.sh "${ORVEL_FUZZ_SECONDS:-20}"
stage "fuzzing"
