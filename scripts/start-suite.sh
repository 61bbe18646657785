#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts the suite on its embedded default: the
# server, with its SQLite database in its data folder, and the mailbox monitor, which the server
# starts beside itself; with a display, also the agents' program on this machine. Runs in the
# foreground; Ctrl+C ends them.
# Run it as the user who owns the data; install-deps.sh asks for sudo when it has to install.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The programs side by side in one folder, as installed, with what each needs beside it (the
# shipped reports, the report styles, the maker's news library): the build's vd_suite target is
# the one rule that puts them there. The server starts the monitor it finds beside itself, and
# reads tsl.cfg there.
cmake --build "$BUILD_DIR" -j "$(nproc)" --target vd_suite
SUITE="$(cd "$BUILD_DIR" && pwd)/suite"
if [ ! -f "$SUITE/tsl.cfg" ]; then
  # The server starts the monitor a second after its own start (60 s without this line).
  printf 'EsperaAbreMonitor=1\n' > "$SUITE/tsl.cfg"
fi
if ! grep -qi '^ProfileGrupo=' "$SUITE/tsl.cfg"; then
  # The event group's secret (the programs' built-in default is known to every copy): random,
  # once; a client on another machine needs the same line in the tsl.cfg beside it.
  [ -z "$(tail -c 1 "$SUITE/tsl.cfg")" ] || echo >> "$SUITE/tsl.cfg"
  printf 'ProfileGrupo=%s\n' "$(head -c 24 /dev/urandom | base64 | tr -d '/+=')" >> "$SUITE/tsl.cfg"
  echo "start-suite: wrote a random ProfileGrupo into $SUITE/tsl.cfg"
fi
# The monitor always runs beside the server here: its discovery asks this machine, not the LAN.
if ! grep -qi '^EnderecoDescobertaEventos=' "$SUITE/tsl.cfg"; then
  [ -z "$(tail -c 1 "$SUITE/tsl.cfg")" ] || echo >> "$SUITE/tsl.cfg"
  printf 'EnderecoDescobertaEventos=127.0.0.1\n' >> "$SUITE/tsl.cfg"
fi
chmod 600 "$SUITE/tsl.cfg"

DATA_ROOT="${XDG_DATA_HOME:-$HOME/.local/share}/Tressel Software/Vexor Desk"
DATA="$DATA_ROOT/VDesk_Servidor"
INI="$DATA/cfg_servidor.ini"
umask 077
# The server's own first start writes $INI (owner-only: the database in its data folder, random
# SenhaAdminInicial and SenhaAdmin, port 8080), creates the user ADMIN and gives the monitor
# beside it the service password.
ini_value() { sed -n "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p" "$2" | tr -d '\r' | head -n 1; }

has_display=""
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  has_display=1
fi

# No display: the programs run without one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi

# The monitor the server started (it runs detached from the server).
monitor_pids() {
  local p
  for p in /proc/[0-9]*; do
    # (" (deleted)": the program file was replaced by a later build while it ran.)
    case "$(readlink "$p/exe" 2>/dev/null)" in
      "$SUITE/VDesk_Monitor" | "$SUITE/VDesk_Monitor (deleted)") echo "${p#/proc/}" ;;
    esac
  done
  return 0
}
server_pid=""
client_pid=""
# The programs that depend on the server end first: a client or monitor that saw the server go
# would ask the person whether to reconnect.
stop_suite() {
  trap - INT TERM EXIT
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
  for pid in $(monitor_pids); do kill "$pid" 2>/dev/null || true; done
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  # A monitor the server started in the meantime.
  for pid in $(monitor_pids); do kill "$pid" 2>/dev/null || true; done
}
trap stop_suite INT TERM EXIT

echo "start-suite: starting VDesk_Servidor and VDesk_Monitor; logs in $DATA_ROOT/<program>/Logs;" \
     "Ctrl+C ends both"
"$SUITE/VDesk_Servidor" &
server_pid=$!
for _ in $(seq 1 30); do
  [ -f "$INI" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 1
done
port="$(ini_value Porta "$INI" 2>/dev/null || true)"
port="${port:-8080}"
echo "start-suite: the server answers at http://localhost:$port/root/TimeStamp; the first password of" \
     "the user ADMIN is SenhaAdminInicial in $INI (a client asks only for the server and the port)"
if [ -n "$has_display" ]; then
  # The agents' program once the server answers (its first start asks for the server and the port;
  # the user ADMIN logs in with SenhaAdminInicial).
  for _ in $(seq 1 60); do
    if curl -fsS -o /dev/null "http://127.0.0.1:$port/root/TimeStamp" 2>/dev/null; then
      echo "start-suite: starting VDesk_Cliente"
      "$SUITE/VDesk_Cliente" &
      client_pid=$!
      break
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 1
  done
fi
wait "$server_pid" || true
