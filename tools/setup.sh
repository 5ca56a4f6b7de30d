#!/usr/bin/env bash
# Sets up a Debian 12 machine for Zentrova and builds it into build/.
#   tools/setup.sh run    build, then start the desktop program (zentrova-cli without a display)
#   tools/setup.sh test   build, then run every test
#   tools/setup.sh build  build only
# Installs the missing Debian packages first (as root, or through sudo).
set -euo pipefail

mode=${1:-build}
shift || true
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-"$root/build"}

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev libcurl4-openssl-dev libcli11-dev
  libgtest-dev libgmock-dev libssl-dev libbenchmark-dev
  oathtool python3 openssl ca-certificates strace hyperfine
  nlohmann-json3-dev libxml2-dev python3-cryptography python3-pskc pskctool keepassxc
  libzxing-dev libpng-dev libjpeg-dev qrencode zbar-tools netpbm
  dbus-daemon xvfb
  clang-14 libclang-rt-14-dev clang-format
  fonts-dejavu-core fonts-wqy-microhei
  dpkg-dev lintian desktop-file-utils appstream man-db binutils
  xvfb openbox at-spi2-core python3-pyatspi dbus-x11 xdotool xclip
  libargon2-dev libtss2-dev libsecret-1-dev
  swtpm swtpm-tools tpm2-tools gnome-keyring python3-argon2 python3-dbus python3-gi
)

install_missing_packages() {
  local missing=()
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

configure_and_build() {
  cmake -S "$root" -B "$build_dir" -G Ninja \
    -DZENTROVA_WERROR="${ZENTROVA_WERROR:-OFF}" ${ZENTROVA_CMAKE_ARGS:-} >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)"
}

install_missing_packages
configure_and_build

case "$mode" in
  build) ;;
  test)
    cd "$build_dir"
    ctest --output-on-failure --parallel "$(nproc)" "$@"
    ;;
  run)
    if [ -x "$build_dir/zentrova" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
      exec "$build_dir/zentrova" "$@"
    fi
    if [ -x "$build_dir/zentrova" ]; then
      echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset), so the desktop window cannot open."
    fi
    echo "Use the command-line tool instead, for example:"
    echo "  $build_dir/zentrova-cli --help"
    echo "  $build_dir/zentrova-cli install --name Demo --serial 12345 --seed -   # then type the 18-digit seed"
    echo "  $build_dir/zentrova-cli list"
    if [ -x "$build_dir/zentrova-cli" ]; then
      exec "$build_dir/zentrova-cli" "${@:---help}"
    fi
    ;;
  *)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
