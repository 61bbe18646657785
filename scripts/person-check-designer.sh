#!/usr/bin/env bash
# Person-like check of the report designer: a virtual display at 1366x768 and the designer opened
# on a report of a temporary database (tests/vd_pessoa_designer), then
#  - the "Desenho" tab: the data tree of the report's pipelines and their fields, the band canvas
#    with the report's components, the palette of component kinds and the property editor;
#  - the "Scripts" tab: an event chosen, a report function inserted by a double click, text typed;
#  - the preview (F9) with its page navigation, the next page;
#  - closing with the change unsaved: the question comes before the window closes.
# Every step leaves a screenshot in the folder printed at the end. Look at the pictures.
#   scripts/person-check-designer.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
[ -x "$BUILD_DIR/tests/vd_pessoa_designer" ] || {
  echo "person-check-designer: $BUILD_DIR/tests/vd_pessoa_designer is missing (build first)" >&2; exit 1; }

WORK="$(mktemp -d -t vdesk-designer-XXXXXX)"
SHOTS="$WORK/screenshots"
mkdir -p "$SHOTS" "$WORK/run" "$WORK/dados"
chmod 700 "$WORK/run"
export XDG_DATA_HOME="$WORK/dados" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK"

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

shot() { sleep "${2:-1}"; import -window root "$SHOTS/$1.png"; echo "person-check-designer: $SHOTS/$1.png"; }
wait_window() { for _ in $(seq 100); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0; sleep 0.2; done; return 1; }
activate() { local id; id="$(xdotool search --onlyvisible --name "$1" | tail -n 1)"; xdotool windowactivate --sync "$id"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
dclick() { xdotool mousemove "$1" "$2" click --repeat 2 --delay 80 1; sleep 0.4; }
typ() { xdotool type --delay 20 "$1"; }

"$BUILD_DIR/tests/vd_pessoa_designer" >"$WORK/designer.out" 2>&1 &
PIDS+=($!)
wait_window "^Designer - " || { echo "person-check-designer: the designer did not open" >&2; exit 1; }
activate "^Designer - "
shot 01-designer-aberto
click 239 108 # "Scripts"
shot 02-scripts
click 193 681 # "dbCampo2.onPrint" (the subject of each ticket)
click 800 300 # the editor
typ "this.text = this.text.toUpperCase() + ' ' + "
dclick 500 566 # "function Extenso(...)": its call goes in at the cursor
xdotool key Left BackSpace # its argument: the ticket's ID
typ "dbChamados.ID);"
xdotool key Delete
shot 03-script-digitado
xdotool key F9 # preview
shot 04-previa 2
click 382 143 # next page
shot 05-previa-pagina-2
xdotool key Escape # close: asks first
shot 06-pergunta-ao-fechar
xdotool key Return # "Yes": saved, then closed
for _ in $(seq 50); do grep -q '^Template:' "$WORK/designer.out" 2>/dev/null && break; sleep 0.2; done
echo "person-check-designer: $(grep '^Template:' "$WORK/designer.out" || echo 'the designer did not close')"
echo "person-check-designer: screenshots in $SHOTS"
