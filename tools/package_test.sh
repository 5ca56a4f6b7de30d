#!/usr/bin/env bash
# The Debian package as a new user meets it. Run as root after tools/setup.sh has built build/:
#   tools/package_test.sh
# Makes the .deb from the build directory (cpack -G DEB), checks it with lintian (no error, no
# warning that is not overridden with a reason), installs it with apt, checks the desktop entry and
# the AppStream metainfo, and that no installed file names the checkout or the build directory.
# Then it runs the installed programs from a throwaway directory, with the checkout and the build
# directory hidden (an empty file system laid over them in a private mount namespace, or the build
# directory moved aside where that is not allowed), on a fresh data directory and settings: a seed
# token and a link token with their values checked against oathtool, add-link --qr with an image
# from qrencode, export --qr read back by zbarimg, both programs in Spanish (the desktop program
# offscreen, printing its window's texts), the manual pages. At the end it removes the package and
# checks that its files are gone.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "${ZENTROVA_BUILD_DIR:-"$root/build"}" && pwd)

for tool in cpack lintian desktop-file-validate appstreamcli man oathtool qrencode zbarimg strings \
  objdump unshare; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing; tools/setup.sh lists the packages this test needs" >&2
    exit 1
  }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "The package test installs a package: run it as root." >&2
  exit 1
fi

work=$(mktemp -d /tmp/zentrova-package-test.XXXXXX)
moved_build=""
cleanup() {
  if [ -n "$moved_build" ] && [ -d "$moved_build" ]; then
    mv "$moved_build" "$build_dir"
  fi
  if dpkg-query -W -f='${Status}' zentrova 2>/dev/null | grep -q 'install ok installed'; then
    dpkg -r zentrova >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# expect NAME ACTUAL WANTED: prints the check and fails when the texts differ.
expect() {
  if [ "$2" != "$3" ]; then
    fail "$1: got '$2', expected '$3'"
  fi
  echo "ok: $1: $2"
}

echo "--- cpack -G DEB"
deb=$(cd "$build_dir" && cpack -G DEB | sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p')
[ -f "$deb" ] || fail "cpack made no package"
echo "$deb"
dpkg-deb --field "$deb" Package Version Depends Recommends

echo "--- lintian"
# Overridden tags are shown with their reason (N: lines, then O:); an error or a warning that is
# not overridden fails.
lintian --fail-on none --show-overrides "$deb" 2>&1 | grep -v '^running with root privileges' |
  tee "$work/lintian.txt"
! grep -q '^[EW]: ' "$work/lintian.txt" || fail "lintian"
echo "ok: lintian: no error, no warning"

echo "--- install"
if dpkg-query -W -f='${Status}' zentrova 2>/dev/null | grep -q 'install ok installed'; then
  dpkg -r zentrova >/dev/null
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install"; }
mapfile -t files < <(dpkg -L zentrova | while read -r path; do [ -f "$path" ] && echo "$path"; done)
echo "${#files[@]} files installed"
desktop-file-validate /usr/share/applications/zentrova.desktop || fail "desktop-file-validate"
echo "ok: desktop-file-validate"
metainfo=$(printf '%s\n' "${files[@]}" | grep '^/usr/share/metainfo/.*\.metainfo\.xml$')
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

echo "--- every module installed, each linking its library"
for module in zentrova-qr:libZXing zentrova-tpm:libtss2-esys zentrova-http:libcurl zentrova-crypto:libcrypto \
  zentrova-keyring:libsecret; do
  file=$(printf '%s\n' "${files[@]}" | grep "/zentrova/${module%%:*}\.so$") ||
    fail "${module%%:*}.so is not installed"
  objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }' | grep -q "^${module#*:}" ||
    fail "$file does not link ${module#*:}"
  echo "ok: $file"
done

echo "--- Depends names the package of every library the programs and the modules load"
mapfile -t depends < <(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/ //g')
package_of() {  # the package that holds the library the dynamic loader finds for a soname
  local path
  path=$(ldconfig -p | awk -v name="$1" '$1 == name { print $NF; exit }')
  [ -n "$path" ] || fail "no library $1 on this system"
  { dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")"; } | head -1 | cut -d: -f1
}
needed=()
for file in "${files[@]}"; do
  mapfile -t -O "${#needed[@]}" needed < <(objdump -p "$file" 2>/dev/null | awk '$1 == "NEEDED" { print $2 }')
done
for soname in $(printf '%s\n' "${needed[@]}" | sort -u); do
  package=$(package_of "$soname")
  printf '%s\n' "${depends[@]}" | grep -qxF "$package" || fail "$soname ($package) is not in Depends"
  echo "ok: $soname: $package"
done

echo "--- no installed file names the checkout or the build directory"
for file in "${files[@]}"; do
  if strings -a "$file" | grep -F -e "$root" -e "$build_dir" >"$work/leak"; then
    fail "$file names $(head -1 "$work/leak")"
  fi
done
echo "ok: ${#files[@]} files, none names $root or $build_dir"

echo "--- the installed programs, the checkout out of reach"
hidden=("$root")
case "$build_dir/" in "$root"/*) ;; *) hidden+=("$build_dir") ;; esac
# shellcheck disable=SC2016  # expanded by the inner shell
hide='while [ "$1" != -- ]; do mount -t tmpfs -o size=64k,mode=0555 hidden "$1"; shift; done
shift; exec "$@"'
if unshare --mount --propagation private true 2>/dev/null; then
  echo "hidden by a private mount namespace: ${hidden[*]}"
  installed() { unshare --mount --propagation private bash -c "$hide" hide "${hidden[@]}" -- "$@"; }
else
  moved_build="$build_dir.hidden-by-package-test"
  mv "$build_dir" "$moved_build"
  echo "no mount namespace allowed here: $build_dir moved aside while the programs run"
  installed() { "$@"; }
fi

mkdir -m 0700 "$work/home" "$work/runtime"
export HOME="$work/home" ZENTROVA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime"
unset XDG_DATA_HOME ZENTROVA_RESOURCE_DIR
cd "$work"

# A counter-based token from a seed: family 0, Luhn digit of the serial, parameters 00096 (eight
# digits), secret 0000011111, Luhn digit of the whole. Its key is SHA-1 of the secret.
seed=070009600000111113
seed_key=$(printf '%s' 0000011111 | sha1sum | cut -d' ' -f1)
out=$(printf '%s\n' "$seed" | installed zentrova-cli install --name Bravo --serial 987654321 --seed - 2>&1)
echo "ok: install of the seed token, read from standard input${out:+: $out}"
expect "otp of the seed token (counter 1)" "$(installed zentrova-cli otp 0)" \
  "$(oathtool --hotp -c 1 -d 8 "$seed_key")"

link='otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example'
expect "add-link" "$(printf '%s\n' "$link" | installed zentrova-cli add-link 2>&1)" \
  "1 of 1 tokens added."
# The value of a time step: oathtool's for the step before or after the program's run.
totp_matches() {
  local before after value
  before=$(date +%s)
  value=$(installed zentrova-cli otp "$1")
  after=$(date +%s)
  for time in "$before" "$after"; do
    if [ "$value" = "$(oathtool --totp -N "@$time" -b "$2")" ]; then
      echo "ok: otp of token $1: $value"
      return 0
    fi
  done
  fail "otp of token $1: $value is not oathtool's"
}
totp_matches 1 JBSWY3DPEHPK3PXP

echo "--- QR images"
qrencode -o "$work/code.png" \
  'otpauth://totp/Shop:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Shop'
expect "add-link --qr (qrencode's image)" \
  "$(installed zentrova-cli add-link --qr "$work/code.png" 2>&1)" "1 of 1 tokens added."
totp_matches 2 GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ
expect "export --qr" "$(installed zentrova-cli export 1 --qr "$work/out.png" 2>&1)" \
  "QR code written to $work/out.png."
expect "zbarimg reads the exported link" "$(zbarimg --raw -q "$work/out.png" 2>"$work/zbar.err")" \
  "$(installed zentrova-cli export 1)"
installed zentrova-cli list

echo "--- Spanish"
mkdir -p "$XDG_CONFIG_HOME/Vostrel Security"
printf '[General]\nLanguage=10\n' >"$XDG_CONFIG_HOME/Vostrel Security/ZentrovaCE.conf"
expect "zentrova-cli in Spanish" "$(installed zentrova-cli otp 9 2>&1 || true)" \
  "No existe el token número 9."
QT_QPA_PLATFORM=offscreen ZENTROVA_EXIT_AFTER_FIRST_PAINT=texts installed zentrova \
  >"$work/window.txt" 2>"$work/window.err" || { cat "$work/window.err" >&2; fail "zentrova"; }
sed 's/^/  window: /' "$work/window.txt"
for text in "Menú" "Buscar tokens"; do
  grep -qxF "$text" "$work/window.txt" || fail "the window does not show '$text'"
done
for text in "Menu" "Search tokens"; do
  ! grep -qxF "$text" "$work/window.txt" || fail "the window shows the English '$text'"
done
echo "ok: the desktop program shows its Spanish texts"

echo "--- manual pages"
for page in zentrova-cli zentrova; do
  path=$(man -w "$page")
  expect "man -w $page" "$path" "/usr/share/man/man1/$page.1.gz"
  MANPAGER="cat" MANWIDTH=80 man "$page" 2>/dev/null | sed -n '1,6p'
  MANPAGER="cat" man "$page" 2>/dev/null | grep -q "^NAME" || fail "man $page"
done

echo "--- remove"
cd /
dpkg -r zentrova >/dev/null
left=0
for file in "${files[@]}"; do
  if [ -e "$file" ]; then
    echo "left behind: $file" >&2
    left=1
  fi
done
[ "$left" -eq 0 ] || fail "dpkg -r left files"
echo "ok: dpkg -r removed all ${#files[@]} files"
echo "package test passed"
