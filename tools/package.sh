#!/usr/bin/env bash
# Builds the Release configuration of the programs (not the tests nor the benchmark) in
# build-release/ and makes the Debian package there; prints the package's path.
# Installs only what that build needs (as root; otherwise prints the apt-get line).
# Extra arguments go to cmake's configure step; warnings are errors only when they say
# -DORVEL_WERROR=ON (test.sh does), whatever an earlier run left in the folder's cache.
#   tools/package.sh        ->  build-release/orveltool_2.43.A_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
orvel_install_packages "${orvel_build_packages[@]}" "${orvel_deb_packages[@]}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_WERROR=OFF "$@" >/dev/null
# What the package holds: the programs and the compressed man pages and changelog.
cmake --build build-release -j"$(nproc)" --target orvel_package
rm -f build-release/orveltool_*.deb
# cpack only runs the install rules (they do not depend on "all"): nothing else is built.
(cd build-release && cpack -G DEB >cpack.log) || { cat build-release/cpack.log >&2; exit 1; }
ls "$PWD"/build-release/orveltool_*.deb
