#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. Idempotent.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache pkg-config git clang-14 clang-format libclang-rt-14-dev lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libgl-dev fonts-dejavu-core xvfb xauth x11-xkb-utils
  libssl-dev openssl ca-certificates libcurl4-openssl-dev libgmime-3.0-dev libxml2-dev libsqlite3-dev
  libzip-dev liblzma-dev libbz2-dev zlib1g-dev libwavpack-dev wavpack libpcre2-dev libldap-dev
  firebird-dev firebird3.0-server-core firebird3.0-utils libfbclient2
  dovecot-pop3d python3-aiosmtpd python3 slapd
  libdw-dev libbackward-cpp-dev libx11-dev
  libcpp-httplib-dev squid apache2-utils
  unrtf poppler-utils xdg-utils
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
