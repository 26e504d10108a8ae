#!/usr/bin/env bash
# Builds the Release configuration of OrvelTool and orvel-sim (not the tests) in
# build-release/ and makes the Debian package there; prints the package's path.
# Extra arguments go to cmake's configure step; warnings are errors only when they say
# -DORVEL_WERROR=ON (test.sh does), whatever an earlier run left in the folder's cache.
#   tools/package.sh        ->  build-release/orveltool_2.43.A_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
orvel_install_deps "${orvel_package_packages[@]}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_WERROR=OFF "$@" >/dev/null
cmake --build build-release -j"$(nproc)" --target OrvelTool orvel-sim
rm -f build-release/orveltool_*.deb
# cpack only runs the install rules: nothing else of the tree is built.
(cd build-release && cpack -G DEB >cpack.log) || { cat build-release/cpack.log >&2; exit 1; }
ls "$PWD"/build-release/orveltool_*.deb
