#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone. Runs as root, or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev sqlite3 rapidjson-dev
  libmicrohttpd-dev libcurl4-openssl-dev curl zlib1g-dev libdeflate-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgmime-3.0-dev libzip-dev libsodium-dev openssl libssl-dev
  dovecot-core dovecot-pop3d python3-aiosmtpd python3-pyftpdlib python3-openssl squid
  clang clang-format libclang-rt-14-dev
  xvfb xdotool imagemagick x11-utils openbox qt6-svg-dev qt6-translations-l10n fonts-dejavu-core fonts-noto-core
  fonts-font-awesome
  qt6-declarative-dev libxlsxwriter-dev poppler-utils fonts-liberation2 qt6-charts-dev
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
  libhunspell-dev hunspell-pt-br
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: everything is present"
fi
