#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts the suite on its embedded default: the
# server, with its SQLite database in its data folder, in the foreground (Ctrl+C ends it).
# Run it as the user who owns the data; install-deps.sh asks for sudo when it has to install.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$(nproc)" --target VDesk_Servidor

DATA="${XDG_DATA_HOME:-$HOME/.local/share}/Tressel Software/Vexor Desk/VDesk_Servidor"
INI="$DATA/cfg_servidor.ini"
if [ ! -f "$INI" ]; then
  # First start: the database goes into the data folder, and the user ADMIN gets a random first
  # password. The file is readable by its owner only.
  umask 077
  mkdir -p "$DATA"
  first_password="$(head -c 24 /dev/urandom | base64 | tr -d '/+=')"
  printf '[Configuracoes]\r\nPathDB=%s\r\nPorta=8080\r\nSenhaAdminInicial=%s\r\n' \
    "$DATA/V2.db3" "$first_password" > "$INI"
  echo "start-suite: wrote $INI; the first password of the user ADMIN is its SenhaAdminInicial"
fi

# No display: the programs run without one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
port="$(sed -n 's/^[[:space:]]*Porta[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' "$INI" | head -n 1)"
echo "start-suite: starting VDesk_Servidor (http://localhost:${port:-8080}/root/TimeStamp); log in $DATA/Logs"
exec "$BUILD_DIR/server/VDesk_Servidor"
