#!/usr/bin/env bash
# Person-like check of the client's reports screen: a virtual display at 1366x768, the server from
# the build over a database with two reports (tests/pessoa/relatorios_base.cpp), then the client
# signed in as "agente1", whose group may open only the reports tile and run only one report:
#  - the board with the reports tile; the screen with the granted report in its folder and the
#    other absent (also from the filter);
#  - the report chosen, its condition typed, run to the preview (pages shown as they arrive);
#  - the same report saved as a PDF through the file dialog, whose text is then checked.
# Every step leaves a screenshot in the folder printed at the end. Look at the pictures.
#   scripts/person-check-relatorios.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
for p in server/VDesk_Servidor client/VDesk_Cliente tests/vd_pessoa_relatorios_base; do
  [ -x "$BUILD_DIR/$p" ] || { echo "person-check-relatorios: $BUILD_DIR/$p is missing (build first)" >&2; exit 1; }
done

WORK="$(mktemp -d -t vdesk-relatorios-XXXXXX)"
SHOTS="$WORK/screenshots"
mkdir -p "$SHOTS" "$WORK/suite" "$WORK/cliente" "$WORK/run" "$WORK/dados"
chmod 700 "$WORK/run"
export XDG_DATA_HOME="$WORK/dados" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK"

free_port() { python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, getattr(socket, sys.argv[1])); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' "$1"; }
PORT="$(free_port SOCK_STREAM)"
REPORT_PORT="$(free_port SOCK_STREAM)"
EVENTS="$(free_port SOCK_DGRAM)"
SERVICE_PASSWORD="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
GROUP="Relatorios-$EVENTS"

PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

DISPLAY_NUM=$(( 500 + RANDOM % 400 ))
Xvfb ":$DISPLAY_NUM" -screen 0 1366x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
export DISPLAY=":$DISPLAY_NUM"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
sleep 0.5

shot() { sleep "${2:-1}"; import -window root "$SHOTS/$1.png"; echo "person-check-relatorios: $SHOTS/$1.png"; }
wait_window() { for _ in $(seq 150); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0; sleep 0.2; done; return 1; }
keys_to() { local id; id="$(xdotool search --onlyvisible --name "$1" | tail -n 1)"; xdotool windowactivate --sync "$id"; shift; xdotool "$@"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.4; }
typ() { xdotool type --delay 40 "$1"; }

# --- The server over the prepared database, with its report service and styles.
"$BUILD_DIR/tests/vd_pessoa_relatorios_base" "$WORK/V2.db3" >"$WORK/base.out"
cp "$BUILD_DIR/server/VDesk_Servidor" "$WORK/suite/"
cp -r "$BUILD_DIR/server/Templates" "$WORK/suite/"
printf 'ProfileGrupo=%s\nPortaDescobertaEventos=%s\nEnderecoDescobertaEventos=127.0.0.1\nNaoAbreMonitorAutomaticamente=1\n' \
  "$GROUP" "$EVENTS" > "$WORK/suite/tsl.cfg"
SRV_DATA="$XDG_DATA_HOME/Tressel Software/Vexor Desk/VDesk_Servidor"
CLI_DATA="$XDG_DATA_HOME/Tressel Software/Vexor Desk/VDesk_Cliente"
mkdir -p "$SRV_DATA" "$CLI_DATA/BNM"
umask 077
printf '[Configuracoes]\nPathDB=%s\nPorta=%s\nPortaRelatorios=%s\nSenhaAdmin=%s\nSenhaAdminInicial=Senha Inicial\n' \
  "$WORK/V2.db3" "$PORT" "$REPORT_PORT" "$SERVICE_PASSWORD" > "$SRV_DATA/cfg_servidor.ini"
printf '[Configuracoes]\nServidor=127.0.0.1\nPorta=%s\nPortaRelatorios=%s\nSenhaAdmin=%s\n' \
  "$PORT" "$REPORT_PORT" "$SERVICE_PASSWORD" > "$CLI_DATA/cfg_cliente.ini"
(cd "$WORK/suite" && QT_QPA_PLATFORM=offscreen exec ./VDesk_Servidor >"$WORK/servidor.out" 2>&1) &
PIDS+=($!)
for _ in $(seq 150); do curl -sf "http://127.0.0.1:$PORT/root/TimeStamp" >/dev/null && break; sleep 0.2; done
for _ in $(seq 100); do [ -f "$WORK/suite/ListaRelatorios.txt" ] && break; sleep 0.2; done

# --- The client, signed in as the agent.
cp "$BUILD_DIR/client/VDesk_Cliente" "$WORK/cliente/"
[ -f "$BUILD_DIR/client/libtarvo.so" ] && cp "$BUILD_DIR/client/libtarvo.so" "$WORK/cliente/"
printf 'EnderecoProducao=https://127.0.0.1:%s/\r\n' "$(free_port SOCK_STREAM)" > "$CLI_DATA/BNM/tarvo.cfg"
printf 'ProfileGrupo=%s\nPortaDescobertaEventos=%s\nEnderecoDescobertaEventos=127.0.0.1\nNomeComputador=ATENDIMENTO1\n' \
  "$GROUP" "$EVENTS" > "$WORK/cliente/tsl.cfg"
(cd "$WORK/cliente" && exec ./VDesk_Cliente /AUTOLOGON agente1 "Senha Agente 1" >"$WORK/cliente.out" 2>&1) &
PIDS+=($!)
wait_window "^Vexor Desk$" || { echo "person-check-relatorios: the client did not start" >&2; exit 1; }
sleep 1
keys_to "^Vexor Desk$" key Return
shot 01-quadro 4
if xdotool search --onlyvisible --name "^Erro" >/dev/null 2>&1; then
  echo "person-check-relatorios: the agent was refused" >&2; exit 1
fi
# The only tile of this agent: "Relatórios".
click "${TILE_X:-683}" "${TILE_Y:-333}"
shot 02-relatorios 3
# The granted report under its folder; the other one is not there.
keys_to "^Vexor" type --delay 40 "o"
shot 03-filtro 1
# The report: its title, description and condition panel.
click 104 176
shot 04-relatorio-escolhido 1.5
# The condition typed, the report to the preview: the pages show as they arrive.
click 531 196
typ "Al"
click 1314 243
wait_window "^Clientes por nome$" || { echo "person-check-relatorios: the preview did not open" >&2; exit 1; }
shot 05-visualizacao 3
keys_to "^Clientes por nome$" key alt+F4
sleep 1
# The same report saved as a PDF through the file dialog.
click 413 242
xdotool key Down Down Down Down Down Down Down Return
sleep 0.5
shot 06-destino-pdf 0.5
click 1314 243
wait_window "^Salvar como" || { echo "person-check-relatorios: the file dialog did not open" >&2; exit 1; }
keys_to "^Salvar como" key ctrl+a
keys_to "^Salvar como" type --delay 30 "$WORK/clientes"
shot 07-arquivo-pdf 0.5
keys_to "^Salvar como" key Return
for _ in $(seq 100); do [ -s "$WORK/clientes.pdf" ] && break; sleep 0.2; done
shot 08-pdf-gravado 1
TEXTO="$(pdftotext -layout "$WORK/clientes.pdf" - 2>/dev/null || true)"
echo "$TEXTO" | grep -q "Alberto Lima" || { echo "person-check-relatorios: the PDF does not hold the report" >&2; exit 1; }
echo "$TEXTO" | grep -q "Bruno Dias" && { echo "person-check-relatorios: the PDF ignored the condition" >&2; exit 1; }
# One line per report title in the recent reports (the preview wrote it).
grep -qx "Clientes por nome=.*" <(tr -d "\r" < "$CLI_DATA/MRU_Rel.txt") || { echo "person-check-relatorios: MRU_Rel.txt was not updated" >&2; exit 1; }
echo "person-check-relatorios: screenshots in $SHOTS"
