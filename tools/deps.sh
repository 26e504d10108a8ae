# Sourced by run.sh and test.sh: installs the Debian packages the build needs.
# A Release build of the programs alone (tools/package.sh); libarchive writes the support
# bundle (.tar.gz).
orvel_build_packages=(cmake g++ make qt6-base-dev qt6-serialport-dev libarchive-dev)
# orvel-station's record: SQLite and PostgreSQL's client library.
orvel_build_packages+=(libsqlite3-dev libpq-dev)
# Everything with the tests. fonts-liberation2 stands in for the window's Windows faces with
# the same widths.
orvel_packages=("${orvel_build_packages[@]}" libgtest-dev xvfb xauth fonts-liberation2)
# Qt's own texts (the buttons of message boxes and dialogs) in the user's language.
orvel_packages+=(qt6-translations-l10n)
# The record's tests (and bench/run_record.sh) run a private PostgreSQL server of their own
# (tools/test_postgres.sh); run.sh installs no server.
orvel_record_test_packages=(postgresql)
# test.sh links its sanitizer build with lld: some seventy test programs, where the default
# linker takes several times as long (a packager's build keeps the default).
orvel_test_link_packages=(lld)
# The fuzz targets (bench/fuzz.sh, run by test.sh) need clang with libFuzzer and its sanitizers.
orvel_fuzz_packages=(clang-14 libclang-rt-14-dev)
# The Debian package (tools/package.sh): dpkg-shlibdeps and file for its dependencies.
orvel_deb_packages=(dpkg-dev file)
# The package and its check in test.sh (tools/check_package.sh): lintian, appstreamcli,
# desktop-file-validate, Xvfb with xwininfo and xprop for the running window, and the faces
# the package depends on.
orvel_package_packages=("${orvel_deb_packages[@]}" lintian appstream desktop-file-utils xvfb x11-utils
                        fonts-liberation2)

# Prints those of the given packages that are missing, one per line.
orvel_missing_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
}

# Installs the packages of the build with the tests and the given ones.
orvel_install_deps() {
  orvel_install_packages "${orvel_packages[@]}" "$@"
}

# Installs the given packages that are missing (as root; otherwise prints the apt-get line).
orvel_install_packages() {
  local missing
  mapfile -t missing < <(orvel_missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds the folder $1; further arguments go to cmake's configure step.
# Warnings are errors only when they say -DORVEL_WERROR=ON: the option is given every time,
# as CMake keeps a folder's last value in its cache and run.sh reuses a folder that may have
# been built with warnings as errors.
orvel_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_WERROR=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
