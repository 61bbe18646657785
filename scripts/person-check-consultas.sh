#!/usr/bin/env bash
# Person-like check of the server's query and report tools: a virtual display at 1366x768, the
# server from the build (with its built-in reports and styles) over a temporary data folder with its
# window shown, then
#  - the report manager opened by "Relatórios": the built-in reports, the parameter dialog of
#    "Gerar" and the designer it opens, the link editor of "Ligações", the report service
#    restarted by a double click on "Filtro", an export and its question;
#  - the SQL console opened by "SQL Builder": rows inserted, a table run by its name, a cell edited
#    after a sort and committed, the history;
#  - the query builder (over its own temporary database): "tickets of one mailbox opened between
#    two dates, counted per agent" built with clicks and the mouse wheel, its menu, "&Active", the
#    data-model editor, the data dialog, the result.
# Every step leaves a screenshot in the folder printed at the end. Look at the pictures.
#   scripts/person-check-consultas.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
for p in server/VDesk_Servidor server/Relatorios.orig tests/vd_pessoa_gerador_consultas; do
  [ -e "$BUILD_DIR/$p" ] || { echo "person-check-consultas: $BUILD_DIR/$p is missing (build first)" >&2; exit 1; }
done

WORK="$(mktemp -d -t vdesk-consultas-XXXXXX)"
SHOTS="$WORK/screenshots"
mkdir -p "$SHOTS" "$WORK/suite" "$WORK/run" "$WORK/dados"
chmod 700 "$WORK/run"
export XDG_DATA_HOME="$WORK/dados" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK"

free_port() { python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, getattr(socket, sys.argv[1])); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' "$1"; }
PORT="$(free_port SOCK_STREAM)"
REPORT_PORT="$(free_port SOCK_STREAM)"
SERVICE_PASSWORD="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"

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
sleep 1
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)

shot() { sleep "${2:-1}"; import -window root "$SHOTS/$1.png"; echo "person-check-consultas: $SHOTS/$1.png"; }
wait_window() { for _ in $(seq 100); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0; sleep 0.2; done; return 1; }
activate() { local id; id="$(xdotool search --onlyvisible --name "$1" | tail -n 1)"; xdotool windowactivate --sync "$id"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
dclick() { xdotool mousemove "$1" "$2" click --repeat 2 --delay 80 1; sleep 0.4; }
# Mouse wheel over a drop-down list: each notch down picks the next item.
wheel() { xdotool mousemove "$1" "$2" click --repeat "$3" --delay 60 5; sleep 0.3; }
typ() { xdotool type --delay 20 "$1"; }

# --- The server, with its window shown (the window message "Restaurar").
cp "$BUILD_DIR/server/VDesk_Servidor" "$BUILD_DIR/server/Relatorios.orig" "$WORK/suite/"
cp -r "$BUILD_DIR/server/Templates" "$WORK/suite/"
printf 'NaoAbreMonitorAutomaticamente=1\nPortaDescobertaEventos=%s\nEnderecoDescobertaEventos=127.0.0.1\n' \
  "$(free_port SOCK_DGRAM)" > "$WORK/suite/tsl.cfg"
SRV_DATA="$XDG_DATA_HOME/Tressel Software/Vexor Desk/VDesk_Servidor"
mkdir -p "$SRV_DATA"
umask 077
printf '[Configuracoes]\nPathDB=%s\nPorta=%s\nPortaRelatorios=%s\nSenhaAdmin=%s\nSenhaAdminInicial=Senha Inicial\n' \
  "$WORK/V2.db3" "$PORT" "$REPORT_PORT" "$SERVICE_PASSWORD" > "$SRV_DATA/cfg_servidor.ini"
(cd "$WORK/suite" && exec ./VDesk_Servidor >"$WORK/servidor.out" 2>&1) &
PIDS+=($!)
for _ in $(seq 150); do curl -sf "http://127.0.0.1:$PORT/root/TimeStamp" >/dev/null && break; sleep 0.2; done
python3 - <<'EOF'
import hashlib, os, socket, time
path = os.environ["XDG_RUNTIME_DIR"] + "/vdesk-janela-" + hashlib.sha256("Servidor do Vexor Desk".encode()).hexdigest()[:24]
for _ in range(100):
    try:
        s = socket.socket(socket.AF_UNIX); s.connect(path); s.sendall(b"1025\n"); s.close(); break
    except OSError:
        time.sleep(0.2)
EOF
wait_window "^Servidor do Vexor Desk$" || { echo "person-check-consultas: the server window did not show" >&2; exit 1; }
shot 01-servidor

# --- The report manager over the built-in reports.
click 787 366 # "Relatórios"
wait_window "^Vexor - \[4 relat" || { echo "person-check-consultas: the report manager did not open with the built-in reports" >&2; exit 1; }
shot 01a-relatorios
click 380 143 # "Chamados por atendente"
shot 01b-relatorio-escolhido
click 1061 343 # "Gerar"
wait_window "^Parametros do Relat" || { echo "person-check-consultas: no parameter dialog" >&2; exit 1; }
shot 01c-parametros
xdotool key Return # "Ok": the designer over the live data
wait_window "^Designer - Chamados por atendente" || { echo "person-check-consultas: no designer" >&2; exit 1; }
shot 01d-designer 2
activate "^Designer - "
xdotool key alt+F4
sleep 1
click 955 639 # "Ligações"
wait_window "^Liga" || { echo "person-check-consultas: no link editor" >&2; exit 1; }
shot 01e-ligacoes
xdotool key Escape
sleep 0.5
# "Filtro": a double click on its label restarts the report service (its log records the restart).
dclick 631 126
for _ in $(seq 50); do grep -qs 'Tipo="Reinicio"' "$WORK/suite/LogFiles/"Relatorios_*.xml && break; sleep 0.2; done
grep -qs 'Tipo="Reinicio"' "$WORK/suite/LogFiles/"Relatorios_*.xml || { echo "person-check-consultas: the report service did not restart" >&2; exit 1; }
shot 01f-filtro-servico-reiniciado
# "Exportar": every report to a folder, then the question whether to open it ("Não").
mkdir -p "$WORK/exportados"
click 1061 281 # "Exportar"
wait_window "^Exporta" || { echo "person-check-consultas: no export window" >&2; exit 1; }
typ "$WORK/exportados"
xdotool key Tab Tab Tab space Tab Tab space # "Marcar Todos", "Exportar"
wait_window "^Aviso" || { echo "person-check-consultas: no question after the export" >&2; exit 1; }
shot 01g-exportar-abrir-pasta
[ -s "$WORK/exportados/RelatoriosExportados.Vexor" ] || { echo "person-check-consultas: nothing exported" >&2; exit 1; }
xdotool key Escape # "Não"
sleep 0.5
xdotool key Escape # the export window
sleep 0.5
click 1061 639 # "Fechar"
sleep 0.5

# --- The SQL console.
click 579 366 # "SQL Builder"
wait_window "^SQL Builder" || { echo "person-check-consultas: the SQL console did not open" >&2; exit 1; }
shot 02-console-aberto
click 590 120
typ "with recursive n(i) as (select 1 union all select i+1 from n where i<1234) insert into Tickets (Protocolo, ID_Caixa, ID_Atendente, Assunto, Criado_EM) select 'P' || i, 1 + i % 3, 1 + i % 5, 'Chamado ' || i, '2026-03-01T10:00:00' from n"
xdotool key F9
shot 03-console-insert
click 590 120
xdotool key ctrl+a
typ "Tickets"
xdotool key F9
shot 04-console-tabela-pelo-nome
click 590 120
xdotool key ctrl+a
typ "select ID, Assunto, ID_Caixa from Tickets where ID <= 5"
click 232 215 # "Executa"
shot 05-console-consulta
dclick 300 268 # Assunto of the first row (ID 1)
xdotool key ctrl+a
typ "O'Brien"
xdotool key Return
shot 06-console-celula-pendente
click 220 247 # header ID: ascending
click 220 247 # descending: ID 1 goes to the bottom, its mark with it
shot 07-console-ordenado-marca-no-registro

activate "^SQL Builder"
click 950 560 # "Comita"
shot 08-console-comitado
click 318 215 # "Histórico"
shot 09-console-historico
click 955 612 # history "Cancela"

# --- The query builder over its own database.
"$BUILD_DIR/tests/vd_pessoa_gerador_consultas" >"$WORK/gerador.out" 2>&1 &
PIDS+=($!)
wait_window "^Gerador de Consultas" || { echo "person-check-consultas: the query builder did not open" >&2; exit 1; }
activate "^Gerador de Consultas"
shot 10-gerador-aberto
dclick 180 199 # Caixas
click 199 233  # Caixas.Nome
click 488 350  # "Adicione uma nova condição"
wheel 590 319 1 # value 1: "Parametro"
dclick 180 199 # Caixas closed again
dclick 181 488 # Tickets
click 211 607  # Tickets.Criado_EM
click 488 350
wheel 470 319 13 # "está entre"
wheel 590 319 1
wheel 805 319 1
click 220 573  # Tickets.ID_Atendente
click 452 542  # "Adiciona campo"
wheel 1140 542 1 # "Ascendente"
click 188 505  # Tickets.ID
click 452 542
wheel 920 542 2 # "Conta"
click 237 45   # "Testar Consulta"
shot 11-gerador-consulta-montada
# The main menu at the start of the button row; "&Active" shows the rows in "Dados" (the
# parameters run without values) and "Open Data Model Editor" the data-model editor.
xdotool key alt+q
shot 11a-gerador-menu 0.5
xdotool key a
shot 11b-gerador-active 1.5
xdotool key alt+q
xdotool key a
sleep 0.3
xdotool key alt+q
xdotool key Up Return
wait_window "^Modelo de Dados" || { echo "person-check-consultas: no data-model editor" >&2; exit 1; }
shot 11c-modelo-de-dados
xdotool key Escape
sleep 0.5
activate "^Gerador de Consultas"
click 1080 45  # "Salva Consulta"
wait_window "^Dados da Consulta" || { echo "person-check-consultas: no data dialog" >&2; exit 1; }
click 742 189
typ "Chamados por atendente"
wheel 742 296 1 # the first parameter
click 766 336
typ "Caixa"
wheel 766 429 1 # lookup table
wheel 766 460 1 # its field
wheel 742 296 1 # the second parameter
click 766 336
typ "Aberto entre"
wheel 766 398 1 # "Data"
shot 12-dados-da-consulta
click 744 531 # "OK": the name has blanks
shot 13-nome-recusado
click 848 378
click 742 189
xdotool key ctrl+a
typ "ChamadosPorAtendente"
click 744 531
wait_window "^Resultado" || { echo "person-check-consultas: the query was not saved" >&2; cat "$WORK/gerador.out" >&2; exit 1; }
shot 14-resultado
for _ in $(seq 50); do grep -q 'BETWEEN :Param2 AND :Param3' "$WORK/gerador.out" && break; sleep 0.2; done
grep -q 'BETWEEN :Param2 AND :Param3' "$WORK/gerador.out" || { echo "person-check-consultas: unexpected SQL" >&2; exit 1; }
echo "person-check-consultas: screenshots in $SHOTS"
