# Sourced by run.sh and test.sh: installs the Debian packages the build needs.
# fonts-liberation2 stands in for the window's Windows faces with the same widths.
orvel_packages=(cmake g++ make qt6-base-dev qt6-serialport-dev libgtest-dev xvfb xauth fonts-liberation2)
# Qt's own texts (the buttons of message boxes and dialogs) in the user's language.
orvel_packages+=(qt6-translations-l10n)
# The fuzz targets (bench/fuzz.sh, run by test.sh) need clang with libFuzzer and its sanitizers.
orvel_fuzz_packages=(clang-14 libclang-rt-14-dev)
# The Debian package (tools/package.sh) and its check in test.sh: dpkg-shlibdeps and file
# for the dependencies, desktop-file-validate, xwininfo and xprop for the running window.
orvel_package_packages=(dpkg-dev file desktop-file-utils x11-utils)

# Prints the missing packages one per line, nothing when all are installed.
orvel_missing_packages() {
  local p missing=()
  for p in "${orvel_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
}

orvel_install_deps() {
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
# as CMake keeps a folder's last value in its cache and run.sh reuses the folder test.sh
# built with warnings as errors.
orvel_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_WERROR=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
