#!/usr/bin/env bash
# Person-like check of the client: a virtual display at 1366x768, the server and the monitor from
# the build over a temporary data folder, then the client started with /AUTOLOGON; xdotool drives
# it and every step leaves a screenshot in the folder printed at the end. Look at the pictures.
#   scripts/person-check.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
for p in server/VDesk_Servidor monitor/VDesk_Monitor client/VDesk_Cliente bench/proxy_atraso; do
  [ -x "$BUILD_DIR/$p" ] || { echo "person-check: $BUILD_DIR/$p is missing (build first)" >&2; exit 1; }
done

WORK="$(mktemp -d -t vdesk-person-XXXXXX)"
SHOTS="$WORK/screenshots"
mkdir -p "$SHOTS" "$WORK/suite" "$WORK/cliente" "$WORK/run" "$WORK/dados"
chmod 700 "$WORK/run"
export XDG_DATA_HOME="$WORK/dados" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK"

free_port() { python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, getattr(socket, sys.argv[1])); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' "$1"; }
PORT="$(free_port SOCK_STREAM)"
EVENTS="$(free_port SOCK_DGRAM)"
SERVICE_PASSWORD="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
ADMIN_PASSWORD="Senha Inicial"
GROUP="Pessoa-$EVENTS"

PIDS=()
SERVER_PID=""
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  # The server starts the monitor detached from itself: it is found by its program file.
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in
      "$WORK/suite/VDesk_Servidor" | "$WORK/suite/VDesk_Monitor") kill "${p#/proc/}" 2>/dev/null || true ;;
    esac
  done
}
trap cleanup EXIT

# The client reaches the server through the delay proxy (DELAY_MS each way, 25 by default: a LAN or
# VPN); the monitor and the script's own calls go straight to the server.
"$BUILD_DIR/bench/proxy_atraso" "$PORT" "${DELAY_MS:-25}" >"$WORK/proxy.port" 2>"$WORK/proxy.log" &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$WORK/proxy.port" ] && break; sleep 0.1; done
CLIENT_PORT="$(head -n 1 "$WORK/proxy.port")"
[ -n "$CLIENT_PORT" ] || { echo "person-check: the delay proxy did not start (see $WORK/proxy.log)" >&2; exit 1; }

# The display.
DISPLAY_NUM=$(( 90 + RANDOM % 400 ))
Xvfb ":$DISPLAY_NUM" -screen 0 1366x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
export DISPLAY=":$DISPLAY_NUM"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A plain window manager, as on a desktop: title bars, focus, Alt+F4.
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
sleep 0.5

# Server and monitor side by side; the monitor headless, the server on the display (a desktop
# without a tray: its window starts minimised).
cp "$BUILD_DIR/server/VDesk_Servidor" "$BUILD_DIR/monitor/VDesk_Monitor" "$WORK/suite/"
# The shipped reports and styles, as the build installs them beside the programs.
[ -f "$BUILD_DIR/suite/Relatorios.orig" ] || { echo "person-check: $BUILD_DIR/suite is missing (build the vd_suite target)" >&2; exit 1; }
cp -r "$BUILD_DIR/suite/Relatorios.orig" "$BUILD_DIR/suite/Templates" "$WORK/suite/"
# The monitor runs from before the assistant: the first mailbox, which reads a private Dovecot on
# 127.0.0.1:110 (the assistant's port), reaches it by the assistant's announcement.
printf 'ProfileGrupo=%s\nPortaDescobertaEventos=%s\nEnderecoDescobertaEventos=127.0.0.1\nNaoAbreMonitorAutomaticamente=1\nLocalizacaoArquivos=%s\n' \
  "$GROUP" "$EVENTS" "$WORK/Arquivo" > "$WORK/suite/tsl.cfg"
SRV_DATA="$XDG_DATA_HOME/Tressel Software/Vexor Desk/VDesk_Servidor"
MON_DATA="$XDG_DATA_HOME/Tressel Software/Vexor Desk/VDesk_Monitor"
CLI_DATA="$XDG_DATA_HOME/Tressel Software/Vexor Desk/VDesk_Cliente"
mkdir -p "$SRV_DATA" "$MON_DATA" "$CLI_DATA"
umask 077
printf '[Configuracoes]\nPathDB=%s\nPorta=%s\nSenhaAdmin=%s\nSenhaAdminInicial=%s\n' \
  "$WORK/V2.db3" "$PORT" "$SERVICE_PASSWORD" "$ADMIN_PASSWORD" > "$SRV_DATA/cfg_servidor.ini"
printf '[Configuracoes]\nServidor=127.0.0.1\nPorta=%s\nSenhaAdmin=%s\n' "$PORT" "$SERVICE_PASSWORD" \
  > "$MON_DATA/cfg_monitor.ini"
# An agent's machine: the client's settings hold the server's host and port only, no service
# password (each agent logs on as himself) and no copy of ADMIN's initial password (the assistant
# asks the server).
printf '[Configuracoes]\nServidor=127.0.0.1\nPorta=%s\n' "$CLIENT_PORT" > "$CLI_DATA/cfg_cliente.ini"
(cd "$WORK/suite" && exec ./VDesk_Servidor >"$WORK/servidor.out" 2>&1) &
SERVER_PID=$!
PIDS+=($!)
for _ in $(seq 150); do curl -sf "http://127.0.0.1:$PORT/root/TimeStamp" >/dev/null && break; sleep 0.2; done
# The service's REST API as the programs speak it (signed requests over the service account, which
# only the server's machine holds): the script's own set-up steps import it.
cat > "$WORK/vdrest.py" <<'PY'
import datetime, hashlib, hmac, json, os, sys, urllib.parse, urllib.request
port, password = os.environ["VD_PORTA"], os.environ["VD_SENHA_SERVICO"]
base = "http://127.0.0.1:%s/root/" % port
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
def send(method, path, body=b"", headers=None, args=None):
    url = base + path
    if args:
        url += "?" + "&".join(urllib.parse.quote(k, safe="") + "=" + urllib.parse.quote(v, safe="") for k, v in args)
    req = urllib.request.Request(url, data=body if method != "GET" else None, method=method)
    req.add_header("Content-Type", "application/json; charset=UTF-8")
    for k, v in (headers or {}).items():
        req.add_header(k, v)
    with opener.open(req, timeout=30) as r:
        return r.read()
c = json.loads(send("POST", "Auth", json.dumps({"UserName": "Admin"}).encode()))
sn, salt = bytes.fromhex(c["ServerNonce"]), bytes.fromhex(c["Salt"])
salted = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, c["Iterations"], 32)
ck = hmac.new(salted, b"Client Key", "sha256").digest()
cn = os.urandom(32)
msg = b"logon\nAdmin\n" + sn.hex().encode() + b"\n" + cn.hex().encode()
proof = bytes(a ^ b for a, b in zip(ck, hmac.new(hashlib.sha256(ck).digest(), msg, "sha256").digest()))
s = json.loads(send("POST", "Auth", json.dumps({"UserName": "Admin", "ServerNonce": sn.hex(),
                                                "ClientNonce": cn.hex(), "Proof": proof.hex()}).encode()))
session = str(s["Session"])
key = hmac.new(ck, b"session\n" + sn.hex().encode() + b"\n" + cn.hex().encode(), "sha256").digest()
counter = 0
def call(method, path, args=None, body=None):
    global counter
    counter += 1
    data = b"" if body is None else json.dumps(body).encode()
    mac = hmac.new(key, digestmod="sha256")
    def part(x):
        mac.update(str(len(x)).encode() + b":" + x)
    part(method.encode())
    part(("/root/" + path).encode())
    for k, v in sorted(args or [], key=lambda a: a[0]):
        part(k.encode())
        part(v.encode())
    part(str(counter).encode())
    part(hashlib.sha256(data).digest())
    return json.loads(send(method, path, data, {"X-VD-Session": session, "X-VD-Counter": str(counter),
                                                "X-VD-Signature": mac.hexdigest()}, args) or b"null")
def rows(table, where, params, fields):
    t = call("GET", table, [("select", fields), ("where", where), ("params", json.dumps(params))])
    n, v = t["fieldCount"], t["values"]
    return [dict(zip(v[:n], v[i:i + n])) for i in range(n, len(v), n)]
PY

# A private Dovecot on 127.0.0.1:110 with the account "suporte" (Maildir in the work folder).
if (exec 3<>/dev/tcp/127.0.0.1/110) 2>/dev/null; then
  echo "person-check: port 110 is taken; the e-mail view's live check needs it" >&2; exit 1
fi
DOVE="$WORK/dovecot"
mkdir -p "$DOVE/mail/suporte/Maildir/"{new,cur,tmp} "$DOVE/run" "$DOVE/state"
chmod 711 "$WORK" "$DOVE"
NOBODY_UID="$(id -u nobody)"; NOBODY_GID="$(id -g nobody)"
chown -R "$NOBODY_UID:$NOBODY_GID" "$DOVE/mail"
printf 'suporte:{PLAIN}segredo:%s:%s::%s::\n' "$NOBODY_UID" "$NOBODY_GID" "$DOVE/mail/suporte" > "$DOVE/users"
cat > "$DOVE/dovecot.conf" <<CONF
base_dir = $DOVE/run
state_dir = $DOVE/state
log_path = $DOVE/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
first_valid_uid = $NOBODY_UID
default_login_user = dovenull
default_internal_user = dovecot
default_internal_group = dovecot
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $DOVE/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $DOVE/users
}
service pop3-login {
  inet_listener pop3 {
    port = 110
  }
  inet_listener pop3s {
    port = 0
  }
}
CONF
chmod 644 "$DOVE/users" "$DOVE/dovecot.conf"
/usr/sbin/dovecot -F -c "$DOVE/dovecot.conf" >"$WORK/dovecot.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/110) 2>/dev/null && break; sleep 0.1; done
# A message delivered into the mailbox as a mail server would (tmp, then new).
deliver() {
  local name; name="$(date +%s).M$RANDOM.person"
  printf 'From: %s\r\nTo: suporte@empresa.com.br\r\nSubject: %s\r\nDate: %s\r\nMessage-ID: <%s@cliente.test>\r\n\r\n%s\r\n' \
    "$1" "$2" "$(date -R)" "$name" "$3" > "$DOVE/mail/suporte/Maildir/tmp/$name"
  chown "$NOBODY_UID:$NOBODY_GID" "$DOVE/mail/suporte/Maildir/tmp/$name"
  mv "$DOVE/mail/suporte/Maildir/tmp/$name" "$DOVE/mail/suporte/Maildir/new/$name"
}
# The monitor took the message: it left the host (the monitor reads the mailbox every few seconds).
taken() { for _ in $(seq 600); do [ -z "$(find "$DOVE/mail/suporte/Maildir/new" "$DOVE/mail/suporte/Maildir/cur" -type f)" ] && return 0; sleep 0.2; done; return 1; }

# The monitor, running before the first mailbox exists.
(cd "$WORK/suite" && QT_QPA_PLATFORM=offscreen exec ./VDesk_Monitor >"$WORK/monitor.out" 2>&1) &
PIDS+=($!)

# The client, in a folder of its own with the same event group, with the maker's library beside it.
cp "$BUILD_DIR/client/VDesk_Cliente" "$WORK/cliente/"
[ -f "$BUILD_DIR/client/libtarvo.so" ] && cp "$BUILD_DIR/client/libtarvo.so" "$WORK/cliente/"
# The maker's news service is out of reach here: the library is pointed at a closed local port.
mkdir -p "$CLI_DATA/BNM"
printf 'EnderecoProducao=https://127.0.0.1:%s/\r\n' "$(free_port SOCK_STREAM)" > "$CLI_DATA/BNM/tarvo.cfg"
printf 'ProfileGrupo=%s\nPortaDescobertaEventos=%s\nEnderecoDescobertaEventos=127.0.0.1\nNomeComputador=ATENDIMENTO1\nLocalizacaoArquivos=%s\n' \
  "$GROUP" "$EVENTS" "$WORK/Arquivo" > "$WORK/cliente/tsl.cfg"

# Centre of the About tile on the 1366x768 board.
SOBRE_X="${SOBRE_X:-1199}"
SOBRE_Y="${SOBRE_Y:-533}"
# PAUSA stretches the waits before each screenshot on a busy machine (PAUSA=3: three times as long).
shot() { sleep "$(awk "BEGIN { print ${2:-1} * ${PAUSA:-1} }")"; import -window root "$SHOTS/$1.png"; echo "person-check: $SHOTS/$1.png"; }
# Keys to the window of that title (raised and focused first).
# Texts with accents are typed slowly: xdotool gives each accented letter a spare key for a moment,
# and typed fast one is now and then lost before the program reads it.
keys_to() { local id; id="$(xdotool search --onlyvisible --name "$1" | tail -n 1)"; xdotool windowactivate --sync "$id"; shift; xdotool "$@"; }
wait_window() { for _ in $(seq 100); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0; sleep 0.2; done; return 1; }
# Closes the client ("Sim" to its question), starts it again logged on as user $1 with password $2
# (its output in $WORK/$3.out) and sends the log-in; CLIENT_PID is the new client.
relogin() {
  keys_to "^Vexor Desk$" key alt+F4
  wait_window "^Confirme" || { echo "person-check: closing asked nothing" >&2; exit 1; }
  keys_to "^Confirme" key s
  for _ in $(seq 100); do kill -0 "$CLIENT_PID" 2>/dev/null || break; sleep 0.2; done
  (cd "$WORK/cliente" && exec ./VDesk_Cliente /AUTOLOGON "$1" "$2" >"$WORK/$3.out" 2>&1) &
  CLIENT_PID=$!
  PIDS+=($!)
  wait_window "^Vexor Desk$" || { echo "person-check: the client did not start for $1" >&2; exit 1; }
  sleep 1
  keys_to "^Vexor Desk$" key Return
}

(cd "$WORK/cliente" && exec ./VDesk_Cliente /AUTOLOGON admin "errada" >"$WORK/cliente.out" 2>&1) &
CLIENT_PID=$!
PIDS+=($!)
wait_window "^Vexor Desk$" || { echo "person-check: the login window did not show" >&2; exit 1; }
# The password given on the command line is gone from the process's arguments.
if tr '\0' '\n' < "/proc/$CLIENT_PID/cmdline" | grep -qx "errada"; then
  echo "person-check: the /AUTOLOGON password is still in the process's arguments" >&2; exit 1
fi
shot 01-login
# The pre-filled wrong password: the error box, then the right password typed in.
keys_to "^Vexor Desk$" key Return
wait_window "^Erro" || { echo "person-check: no error box for the wrong password" >&2; exit 1; }
shot 02-senha-errada
keys_to "^Erro" key Return
sleep 0.5
keys_to "^Vexor Desk$" key ctrl+a
keys_to "^Vexor Desk$" type --delay 20 "$ADMIN_PASSWORD"
shot 03-senha-digitada 0.3
keys_to "^Vexor Desk$" key Return
# A fresh installation: the first-run assistant takes the administrator through a new ADMIN
# password and the first mailbox.
wait_window "^Assistente" || { echo "person-check: the first-run assistant did not show" >&2; exit 1; }
shot 04a-assistente 0.5
keys_to "^Assistente" key Return
keys_to "^Assistente" type --delay 20 "$ADMIN_PASSWORD"
keys_to "^Assistente" key Tab
keys_to "^Assistente" type --delay 20 "Nova Senha 1"
keys_to "^Assistente" key Tab
keys_to "^Assistente" type --delay 20 "Nova Senha 1"
shot 04b-assistente-senha 0.3
keys_to "^Assistente" key Return
# The password step saves through the slow link: the mailbox step shows after it. Its first field
# is clicked (the window is centred on the 1366x768 screen), then Tab walks the rest in reading
# order: server, port, secure connection, for POP3 and SMTP, then user and password.
sleep 3
keys_to "^Assistente" mousemove 730 241 click 1 key ctrl+a
keys_to "^Assistente" type --delay 10 "suporte@empresa.com.br"
for v in 127.0.0.1 "" "" 127.0.0.1 "" "" suporte segredo; do
  keys_to "^Assistente" key Tab
  [ -z "$v" ] || keys_to "^Assistente" type --delay 10 "$v"
done
shot 04c-assistente-caixa 0.3
keys_to "^Assistente" key Return
shot 04d-assistente-final 1
keys_to "^Assistente" key Return
# The mailbox exists: the running monitor was told and reads it every few seconds.
shot 04-quadro 2
# Esc on the board changes nothing; closing asks first, and "No" keeps the program.
keys_to "^Vexor Desk$" key Escape
keys_to "^Vexor Desk$" key alt+F4
wait_window "^Confirme" || { echo "person-check: closing asked nothing" >&2; exit 1; }
shot 05-fechar
keys_to "^Confirme" key n
shot 06-continua 1
xdotool search --onlyvisible --name "^Vexor Desk$" >/dev/null || { echo "person-check: the client closed after No" >&2; exit 1; }

# The signatures tile: the register opens in place of the board; two signatures are written from
# the keyboard (Ctrl+Insert, Ctrl+S), then the first is shown again (Ctrl+Home), edited and saved.
# The board's tiles (this build, all screens registered): "E-mails" (large) at 167,355, "Atendimentos
# Telefônicos e Presenciais" 405,295, "Chats Online" 345,414, "Todos os Tickets" 464,414, "Tarefas"
# 167,533, "Clientes" 345,533, "Configurações" 464,533, "Caixas" 683,295, "Acompanhamento de Clientes"
# 683,414, "Gerenciar Corretor Ortográfico" 683,533, "Fluxo de E-mails" (large) 921,355, "Assinaturas"
# 861,533, "Resumos e Gráficos" 980,533, "Relatórios" 1199,295, "Usuários do Sistema" 1139,414,
# "Grupos de Acesso" 1258,414, "Sobre o Vexor Desk" 1199,533.
EMAIL_TILE="167 355"
keys_to "^Vexor Desk$" mousemove 861 533 click 1
shot 07-assinaturas-vazio 1.5
keys_to "^Vexor Desk$" key ctrl+Insert
keys_to "^Vexor Desk$" type --delay 20 "Cordial"
keys_to "^Vexor Desk$" key Tab
keys_to "^Vexor Desk$" type --delay 10 "Prezado cliente,"
shot 08-assinatura-nova 0.5
keys_to "^Vexor Desk$" key ctrl+s
shot 09-assinatura-gravada 1
keys_to "^Vexor Desk$" key ctrl+Insert
keys_to "^Vexor Desk$" type --delay 20 "Suporte"
keys_to "^Vexor Desk$" key Tab
keys_to "^Vexor Desk$" type --delay 10 "Equipe de suporte"
keys_to "^Vexor Desk$" key ctrl+s
sleep 1
keys_to "^Vexor Desk$" key ctrl+Home
shot 10-assinatura-primeira 1
keys_to "^Vexor Desk$" key ctrl+Right
shot 11-assinatura-proxima 1
keys_to "^Vexor Desk$" key End
keys_to "^Vexor Desk$" type --delay 10 " - "
shot 12-assinatura-editando 0.5
keys_to "^Vexor Desk$" key ctrl+s
shot 13-assinatura-salva 1
# Read back from the server: first row, then the last one again.
keys_to "^Vexor Desk$" key ctrl+Home
keys_to "^Vexor Desk$" key ctrl+End
shot 14-assinatura-relida 1
keys_to "^Vexor Desk$" key Escape
shot 15-quadro-de-volta 1

# Customers: two written on the "Clientes" tile (the first followed, with an address through the list
# editor); from the second, the first found by the advanced search of the register's bar; the second
# merged into it through the lookup; the summary tab; then the follow-up board of the followed ones.
keys_to "^Vexor Desk$" mousemove 345 533 click 1
shot 30-clientes 1.5
keys_to "^Vexor Desk$" key ctrl+Insert
keys_to "^Vexor Desk$" type --delay 20 "Maria Souza"
keys_to "^Vexor Desk$" mousemove 35 252 click 1
keys_to "^Vexor Desk$" key ctrl+s
shot 31-cliente-gravado 1
keys_to "^Vexor Desk$" mousemove 82 708 click 1
wait_window "^E-mails do Cliente" || { echo "person-check: the address editor did not open" >&2; exit 1; }
keys_to "^E-mails do Cliente" key Insert
keys_to "^E-mails do Cliente" type --delay 20 "maria@souza.com.br"
keys_to "^E-mails do Cliente" key Return
shot 32-editor-emails 0.5
keys_to "^E-mails do Cliente" key alt+o
shot 33-cliente-com-email 1.5
keys_to "^Vexor Desk$" key ctrl+Insert
keys_to "^Vexor Desk$" type --delay 20 "Maria S. Comercio"
keys_to "^Vexor Desk$" key ctrl+s
sleep 1
keys_to "^Vexor Desk$" key ctrl+End
keys_to "^Vexor Desk$" mousemove 267 103 click 1
wait_window "^Pesquisa Avançada" || { echo "person-check: the advanced search did not open" >&2; exit 1; }
keys_to "^Pesquisa Avançada" type --delay 20 "Souza"
keys_to "^Pesquisa Avançada" key Return
shot 34-pesquisa-avancada 1
keys_to "^Pesquisa Avançada" key ctrl+Return
shot 35-cliente-achado 1.5
keys_to "^Vexor Desk$" mousemove 1286 188 click 1
wait_window "^Mesclar Clientes" || { echo "person-check: the merge did not open" >&2; exit 1; }
shot 36-mesclar 1
# From the first slot's name: its addresses, its "Pesquisar", the second slot's name, its addresses,
# the second slot's "Pesquisar".
keys_to "^Mesclar Clientes" key Tab Tab Tab Tab Tab space
wait_window "^Pesquisa$" || { echo "person-check: the lookup did not open" >&2; exit 1; }
keys_to "^Pesquisa$" type --delay 20 "Maria S."
keys_to "^Pesquisa$" key Return
shot 37-pesquisa 1
keys_to "^Pesquisa$" key ctrl+Return
shot 38-mesclar-escolhidos 1
keys_to "^Mesclar Clientes" key alt+o
shot 39-mesclado 1.5
keys_to "^Vexor Desk$" mousemove 285 328 click 1
shot 40-resumo 1
keys_to "^Vexor Desk$" key Escape
sleep 1
keys_to "^Vexor Desk$" mousemove 683 414 click 1
shot 41-acompanhamento 1.5
keys_to "^Vexor Desk$" mousemove 1309 103 click 1
shot 42-acompanhamento-visualizado 1.5
keys_to "^Vexor Desk$" key Escape
shot 43-quadro 1
# The About box (its tile), its two buttons and "Fechar".
keys_to "^Vexor Desk$" mousemove "$SOBRE_X" "$SOBRE_Y" click 1
wait_window "^Sobre o Vexor Desk" || { echo "person-check: the About box did not open" >&2; exit 1; }
shot 15a-sobre 0.5
# "Novidades do Vexor" (two Shift+Tab from "Fechar"): nothing stored, the client says so.
keys_to "^Sobre o Vexor Desk" key shift+Tab shift+Tab space
wait_window "^Informa" || { shot 15b-sem-resposta 0; echo "person-check: no answer from the news button" >&2; exit 1; }
shot 15b-sem-novidades 0.3
keys_to "^Informa" key Return
# "Videoaulas" (the next button): the lessons window, closed with Esc.
sleep 0.5
keys_to "^Sobre o Vexor Desk" key Tab space
wait_window "^Videoaulas" || { echo "person-check: the lessons window did not open" >&2; exit 1; }
shot 15c-videoaulas 0.5
keys_to "^Videoaulas" key Escape
sleep 0.5
keys_to "^Sobre o Vexor Desk" key Escape
shot 15d-quadro 0.5
# The new ADMIN password from the assistant logs in: the client closed ("Sim") and started again.
relogin admin "Nova Senha 1" cliente2
shot 17-entrou-com-a-nova-senha 4
if xdotool search --onlyvisible --name "^Erro" >/dev/null 2>&1; then
  echo "person-check: the new ADMIN password was refused" >&2; exit 1
fi
if xdotool search --onlyvisible --name "^Assistente" >/dev/null 2>&1; then
  echo "person-check: the first-run assistant showed again" >&2; exit 1
fi

# Tasks: two tasks at the same time (side by side in the day view, stacked in the week view), a
# third with its reminder set to the next minute; the main window's task timer opens its pop-up at
# the bottom right, and "Lembre-me em..." turns it to the postponing page.
keys_to "^Vexor Desk$" mousemove 167 533 click 1
shot 18-tarefas-vazio 1.5
for n in 1 2; do
  keys_to "^Vexor Desk$" key ctrl+n
  wait_window "^Nova Tarefa$" || { echo "person-check: the task editor did not open" >&2; exit 1; }
  shot "19-nova-tarefa-$n" 0.5
  keys_to "^Nova Tarefa$" type --delay 80 "Retornar ligação do cliente $n"
  keys_to "^Nova Tarefa$" key Return
  sleep 1
done
LEMBRETE="$(date -d '+1 minute' '+%d/%m/%Y %H:%M')"
keys_to "^Vexor Desk$" key ctrl+n
wait_window "^Nova Tarefa$" || { echo "person-check: the task editor did not open" >&2; exit 1; }
keys_to "^Nova Tarefa$" type --delay 80 "Reunião com o fornecedor"
keys_to "^Nova Tarefa$" key Tab Tab Tab Tab space Tab
keys_to "^Nova Tarefa$" type --delay 40 "$LEMBRETE"
shot 20-tarefa-com-aviso 0.5
keys_to "^Nova Tarefa$" key Return
shot 21-dias-sobrepostas 1.5
keys_to "^Vexor Desk$" mousemove 494 205 click 1
shot 22-semana 1
found=""
for _ in $(seq 750); do
  if xdotool search --onlyvisible --name "^Lembrete de tarefa$" >/dev/null 2>&1; then found=1; break; fi
  sleep 0.2
done
[ -n "$found" ] || { echo "person-check: no reminder pop-up for the task of $LEMBRETE" >&2; exit 1; }
shot 23-lembrete 1
LID="$(xdotool search --onlyvisible --name "^Lembrete de tarefa$" | tail -n 1)"
eval "$(xdotool getwindowgeometry --shell "$LID")"
xdotool mousemove $((X + 250)) $((Y + HEIGHT - 22)) click 1
shot 24-lembrete-adiar 1
# Postponed by an hour ("Adiar"), so the pop-up leaves the screen and does not come back during the run.
xdotool type --window "$LID" --delay 40 "60"
xdotool mousemove $((X + WIDTH - 40)) $((Y + HEIGHT - 63)) click 1
for _ in $(seq 50); do
  xdotool search --onlyvisible --name "^Lembrete de tarefa$" >/dev/null 2>&1 || break
  sleep 0.1
done
if xdotool search --onlyvisible --name "^Lembrete de tarefa$" >/dev/null 2>&1; then
  shot 24b-lembrete-ficou 0; echo "person-check: \"Adiar\" left the reminder open" >&2; exit 1
fi

keys_to "^Vexor Desk$" key Escape
# The e-mail view: a message delivered into Dovecot and taken by the monitor turns up in the open
# folder without F5; the focused row shows its body and is marked read after a second.
deliver "Maria Souza <maria@cliente.test>" "Impressora parada" "Bom dia, a impressora do 2o andar parou."
taken || { echo "person-check: the monitor did not take the first message" >&2; exit 1; }
keys_to "^Vexor Desk$" mousemove $EMAIL_TILE click 1
shot 50-emails 2
keys_to "^Vexor Desk$" mousemove 130 265 click 1
shot 51-caixa-de-entrada 1.5
deliver "Carlos Lima <carlos@cliente.test>" "Nota fiscal em atraso" "Olá, a nota fiscal do pedido 4411 ainda não chegou."
taken || { echo "person-check: the monitor did not take the second message" >&2; exit 1; }
shot 52-chegou-sem-F5 3
keys_to "^Vexor Desk$" mousemove 500 263 click 1
shot 53-email-aberto 2.5
keys_to "^Vexor Desk$" key Escape
sleep 1

# Closing a case from the e-mail view: the inbox again, the second row focused, its menu (right
# click) shown and closed; Ctrl+Alt+C asks "Atenção", "Sim" archives it and the row leaves the
# list (the folder's counter drops by one); the other message stays.
keys_to "^Vexor Desk$" mousemove $EMAIL_TILE click 1
sleep 2
keys_to "^Vexor Desk$" mousemove 130 265 click 1
sleep 1.5
keys_to "^Vexor Desk$" mousemove 500 245 click 1
sleep 0.5
keys_to "^Vexor Desk$" mousemove 500 263 click 1
sleep 0.5
keys_to "^Vexor Desk$" mousemove 500 263 click 3
shot 54-menu-email 1
keys_to "^Vexor Desk$" key Escape
shot 55-fechar-caso-antes 0.5
keys_to "^Vexor Desk$" key ctrl+alt+c
wait_window "^Aten" || { shot 56-sem-pergunta 0; echo "person-check: closing a case asked nothing" >&2; exit 1; }
shot 56-fechar-caso-pergunta 0.3
keys_to "^Aten" key s
sleep 1
if xdotool search --onlyvisible --name "^Erro" >/dev/null 2>&1; then
  shot 57-fechar-caso-erro 0; echo "person-check: closing the case failed" >&2; exit 1
fi
shot 57-caso-fechado 1
# Compose: "Responder" on the first message of the e-mail view (taking it over), text and an
# attachment, Ctrl+Enter; the monitor sends the reply to a private SMTP server on 127.0.0.1:587
# (the host and port of the assistant's mailbox), which must receive it with its file.
if (exec 3<>/dev/tcp/127.0.0.1/587) 2>/dev/null; then
  echo "person-check: port 587 is taken; the compose check needs it" >&2; exit 1
fi
SMTP_SPOOL="$WORK/smtp"
mkdir -p "$SMTP_SPOOL"
/usr/bin/python3 - "$SMTP_SPOOL" >"$WORK/smtp.out" 2>&1 <<'PY' &
import asyncio, os, sys
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
spool = sys.argv[1]
received = [0]
class Handler:
    async def handle_DATA(self, server, session, envelope):
        received[0] += 1
        path = os.path.join(spool, "%04d.eml" % received[0])
        with open(path + ".tmp", "wb") as out:
            out.write(envelope.original_content or envelope.content)
        os.rename(path + ".tmp", path)
        return "250 2.0.0 Accepted"
def authenticator(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login == b"suporte" and data.password == b"segredo"
    return AuthResult(success=ok, handled=False)
async def main():
    loop = asyncio.get_running_loop()
    await loop.create_server(lambda: SMTP(Handler(), hostname="smtp-pessoa", auth_require_tls=False,
                                          authenticator=authenticator), "127.0.0.1", 587)
    await asyncio.Event().wait()
asyncio.run(main())
PY
PIDS+=($!)
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/587) 2>/dev/null && break; sleep 0.1; done
printf 'Segue em anexo a ordem de serviço da impressora.\n' > "$WORK/ordem-de-servico.txt"
keys_to "^Vexor Desk$" mousemove $EMAIL_TILE click 1
sleep 2
keys_to "^Vexor Desk$" mousemove 130 265 click 1
sleep 1
keys_to "^Vexor Desk$" mousemove 500 245 click 1
sleep 0.5
keys_to "^Vexor Desk$" key ctrl+r
wait_window "^Aviso$" || { echo "person-check: \"Responder\" on a row of no one offered no take-over" >&2; exit 1; }
shot 60-composicao-assumir 0.3
keys_to "^Aviso$" key alt+s
shot 61-composicao-resposta 2
keys_to "^Vexor Desk$" type --delay 15 "Bom dia, Maria! Segue a ordem de servico."
# Spelling as the agent types: "servico" is underlined; the menu key on it shows the suggestions and
# the first one replaces it; a word of the company's own ("Vexorr") is added through the same menu
# and its underline goes.
shot 61a-ortografia-sublinhado 1
keys_to "^Vexor Desk$" key Left Menu
shot 61b-ortografia-sugestoes 0.8
keys_to "^Vexor Desk$" key Down Return
keys_to "^Vexor Desk$" key End
keys_to "^Vexor Desk$" type --delay 15 " Vexorr"
shot 61c-ortografia-palavra-nova 0.8
keys_to "^Vexor Desk$" key Menu
shot 61d-ortografia-menu-adicionar 0.8
keys_to "^Vexor Desk$" key a
shot 61e-ortografia-adicionada 1
# The spelling dialog from the editor's menu ("Corretor...", its last item): two words spelt wrong,
# the first changed ("Trocar"), so "Desfazer Último" is offered for the second; "&Opções..." opens
# "Opções do Corretor"; both close with Esc and the text keeps the change.
keys_to "^Vexor Desk$" type --delay 15 " Obrigadu pelu contato."
keys_to "^Vexor Desk$" key Menu
shot 61f-ortografia-menu-corretor 0.8
keys_to "^Vexor Desk$" key Up Return
if wait_window "^Corretor$"; then
  shot 61g-corretor 1
  keys_to "^Corretor$" key alt+c
  shot 61h-corretor-desfazer-ultimo 1
  keys_to "^Corretor$" key alt+o
  if wait_window "^Opções do Corretor$"; then
    shot 61i-opcoes-do-corretor 0.8
    keys_to "^Opções do Corretor$" key Escape
    sleep 0.5
  else
    shot 61i-sem-opcoes 0; echo "person-check: \"Opções...\" opened no options dialog" >&2
  fi
  keys_to "^Corretor$" key Escape
  sleep 0.5
  xdotool search --onlyvisible --name "^Corretor$" >/dev/null 2>&1 && keys_to "^Corretor$" key Escape
  shot 61j-corretor-fechado 0.5
else
  shot 61g-sem-corretor 0; echo "person-check: \"Corretor...\" opened no spelling dialog" >&2
fi
# "Adiciona Anexo" (third small button of "Mensagem"): the file chosen by its path.
keys_to "^Vexor Desk$" mousemove "${ANEXO_X:-150}" "${ANEXO_Y:-171}" click 1
wait_window "^Abrir$" || { echo "person-check: \"Adiciona Anexo\" opened no file dialog" >&2; exit 1; }
keys_to "^Abrir$" type --delay 10 "$WORK/ordem-de-servico.txt"
keys_to "^Abrir$" key Return
shot 62-composicao-anexo 1.5
keys_to "^Vexor Desk$" key ctrl+Return
wait_window "^Aten" || shot 63-composicao-sem-pergunta 0
wait_window "^Aten" || { echo "person-check: Ctrl+Enter asked nothing" >&2; exit 1; }
shot 63-composicao-confirma 0.3
keys_to "^Aten" key alt+s
shot 64-composicao-enviada 2
sent=""
for _ in $(seq 300); do sent="$(find "$SMTP_SPOOL" -name '*.eml' | head -n 1)"; [ -n "$sent" ] && break; sleep 0.2; done
[ -n "$sent" ] || { echo "person-check: the SMTP server received no reply" >&2; tail -n 20 "$WORK/monitor.out" >&2; exit 1; }
grep -q "Subject: .*Impressora parada" "$sent" || { echo "person-check: the received reply has another subject" >&2; exit 1; }
grep -q "ordem-de-servico.txt" "$sent" || { echo "person-check: the received reply has no attachment" >&2; exit 1; }
echo "person-check: the reply reached the SMTP server: $sent"
# The outbox after the monitor sent it (the whole inbox of the mailbox is empty now, so its folder
# is hidden and the other folders move up one line).
keys_to "^Vexor Desk$" mousemove 92 316 click 1
shot 65-composicao-saida 2
# The word manager (screen 16): the word added while composing is already released (the
# administrator may manage words); "Liberadas" shows it.
keys_to "^Vexor Desk$" key Escape
sleep 1
keys_to "^Vexor Desk$" mousemove 683 533 click 1
shot 65a-dicionario 1.5
keys_to "^Vexor Desk$" mousemove 120 170 click 1
keys_to "^Vexor Desk$" mousemove 622 136 click 1
shot 65b-dicionario-liberadas 1.5
keys_to "^Vexor Desk$" key Escape
sleep 1
# Supervision and trash: through the service's REST API (signed requests as the programs send
# them) the administrator becomes a supervisor, a supervised agent gets a reply to Maria waiting in
# the outbox and two items lie in the trash. The client starts again to read its user; in the
# outbox the reply shows the yellow bar, F2 asks for the reason and the bar turns into the red
# reason; then "Limpar Lixeira" empties the trash. Folder links and the ribbon button on screen:
SAIDA_LINK="${SAIDA_LINK:-106 316}"
LIXEIRA_LINK="${LIXEIRA_LINK:-84 299}"
LIMPAR_LIXEIRA="${LIMPAR_LIXEIRA:-740 171}"
VD_PORTA="$PORT" VD_SENHA_SERVICO="$SERVICE_PASSWORD" PYTHONPATH="$WORK" python3 - >"$WORK/supervisao.out" 2>&1 <<'PY' || { echo "person-check: the supervision data was not written (see $WORK/supervisao.out)" >&2; exit 1; }
import datetime, json
from vdrest import call, rows
now = (datetime.datetime.now() - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
admin = rows("Usuarios", "Login=?", ["ADMIN"], "ID")[0]["ID"]
u = call("GET", "Usuarios/%d" % admin)
u["Auditoria"] = 1  # supervisor
call("PUT", "Usuarios/%d" % admin, body=u)
agente = call("POST", "Usuarios", body={"Login": "PAULO", "Nome": "Paulo Supervisionado", "Auditoria": 2})
agente = rows("Usuarios", "Login=?", ["PAULO"], "ID")[0]["ID"]
maria = rows("TicketsItem", "Assunto=?", ["Impressora parada"], "ID_Ticket,ID_Caixa,ID_Cliente,Cliente")[0]
def item(loc, status, situacao, assunto, atendente, para, criado_por):
    call("POST", "TicketsItem", body={
        "ID_Ticket": maria["ID_Ticket"], "ID_Caixa": maria["ID_Caixa"], "ID_Cliente": maria["ID_Cliente"],
        "ID_Atendente": atendente, "Localizacao": loc, "Definicao": 0, "Status": status,
        "SituacaoAuditoria": situacao, "Assunto": assunto, "Cliente": para, "Para": para,
        "Criado_Por": criado_por, "Criado_EM": now, "Enviado_EM": now, "Tamanho": 512})
item(1, 1, 2, "Re: Impressora parada", agente, maria["Cliente"], 1)
item(2, 0, 0, "Oferta de toner", admin, "Loja de Toner <vendas@toner.test>", 0)
item(2, 0, 0, "Newsletter de dezembro", admin, "Boletim <boletim@noticias.test>", 0)
print("supervisor", admin, "agent", agente)
PY
relogin admin "Nova Senha 1" cliente-supervisor
sleep 3
keys_to "^Vexor Desk$" mousemove $EMAIL_TILE click 1
sleep 2
keys_to "^Vexor Desk$" mousemove $SAIDA_LINK click 1
sleep 1.5
keys_to "^Vexor Desk$" mousemove 500 244 click 1
shot 66-supervisao-pendente 1.5
keys_to "^Vexor Desk$" key F2
wait_window "^Adiciona coment" || { echo "person-check: F2 did not ask for the reason" >&2; exit 1; }
keys_to "^Adiciona coment" type --delay 15 "Falta a saudacao e o prazo de atendimento."
shot 67-motivo-rejeicao 0.5
keys_to "^Adiciona coment" key alt+o
shot 68-rejeitado 1.5
keys_to "^Vexor Desk$" mousemove $LIXEIRA_LINK click 1
shot 69-lixeira 1.5
keys_to "^Vexor Desk$" mousemove $LIMPAR_LIXEIRA click 1
wait_window "^Atenção" || { echo "person-check: \"Limpar Lixeira\" asked nothing" >&2; exit 1; }
shot 70-limpar-lixeira 0.5
keys_to "^Atenção" key s
shot 71-lixeira-vazia 1.5
keys_to "^Vexor Desk$" key Escape
sleep 1
# Summaries (screen 12): each tab's "Visualizar" over the last week, switching tabs with Ctrl+Tab:
# the cases with their counts; the sent e-mails per day with the chart of every row (Ctrl+A); the
# rejection made above in today's cell of the supervised agent (End, then three columns back) with
# its reason, percentage and pie; the case closed above, focused with its body.
RESUMOS_X="${RESUMOS_X:-980}"
RESUMOS_Y="${RESUMOS_Y:-533}"
keys_to "^Vexor Desk$" mousemove "$RESUMOS_X" "$RESUMOS_Y" click 1
shot 72-resumos 2
keys_to "^Vexor Desk$" key alt+v
shot 72a-resumos-recebidos 2
keys_to "^Vexor Desk$" key ctrl+Tab
sleep 0.5
keys_to "^Vexor Desk$" key alt+v
sleep 1.5
keys_to "^Vexor Desk$" mousemove 100 252 click 1
keys_to "^Vexor Desk$" key ctrl+a
shot 72b-resumos-enviados 1.5
keys_to "^Vexor Desk$" key ctrl+Tab
sleep 0.5
keys_to "^Vexor Desk$" key alt+v
sleep 1.5
keys_to "^Vexor Desk$" mousemove 100 252 click 1
keys_to "^Vexor Desk$" key End Left Left Left
shot 72c-resumos-rejeitados 1.5
keys_to "^Vexor Desk$" key ctrl+Tab
sleep 0.5
keys_to "^Vexor Desk$" mousemove "${FECHADOS_VER_X:-390}" "${FECHADOS_VER_Y:-134}" click 1
sleep 1.5
keys_to "^Vexor Desk$" mousemove 100 231 click 1
shot 72d-resumos-fechados 1.5
keys_to "^Vexor Desk$" key Escape
sleep 1

# Cases: a telephone case recorded on "Atendimentos Telefônicos e Presenciais" for a customer
# made on the spot, then found again on "Todos os Tickets" by the customer's name.
keys_to "^Vexor Desk$" mousemove 405 295 click 1
shot 20-presenciais-vazio 1.5
keys_to "^Vexor Desk$" key F5
wait_window "^Pesquisa Clientes" || { echo "person-check: F5 without a customer opened no customer search" >&2; exit 1; }
# The focus starts in the search text: two Tabs reach "Novo Cliente".
shot 21-pesquisa-clientes 0.5
keys_to "^Pesquisa Clientes" key Tab Tab space
wait_window "^Novo Cliente" || { echo "person-check: \"Novo Cliente\" did not open" >&2; exit 1; }
keys_to "^Novo Cliente" type --delay 10 "Paula Souza"
keys_to "^Novo Cliente" key Tab
keys_to "^Novo Cliente" type --delay 80 "Souza Comércio"
keys_to "^Novo Cliente" key Tab
keys_to "^Novo Cliente" type --delay 10 "(11) 4444-1234"
keys_to "^Novo Cliente" key Tab
keys_to "^Novo Cliente" type --delay 10 "paula@souza.com.br"
shot 22-novo-cliente 0.3
keys_to "^Novo Cliente" key alt+o
wait_window "^Novo Ticket" || { echo "person-check: the new case dialog did not open" >&2; exit 1; }
# The mailboxes come by the dialog's job (through the delay proxy): a person sees the list fill first.
sleep 1.5
keys_to "^Novo Ticket" key Down Tab Tab
keys_to "^Novo Ticket" type --delay 10 "Segunda via do boleto"
keys_to "^Novo Ticket" key Tab
keys_to "^Novo Ticket" type --delay 80 "Cliente ligou pedindo a segunda via do boleto de março."
shot 23-novo-ticket 0.3
keys_to "^Novo Ticket" key alt+o
shot 24-presenciais-caso-gravado 1.5
if xdotool search --onlyvisible --name "^Novo Ticket" >/dev/null 2>&1; then
  echo "person-check: the new case was not stored" >&2; exit 1
fi
keys_to "^Vexor Desk$" key Escape
sleep 1
keys_to "^Vexor Desk$" mousemove 464 414 click 1
shot 25-tickets-vazio 1.5
keys_to "^Vexor Desk$" key ctrl+f
wait_window "^Pesquisa Clientes" || { echo "person-check: Ctrl+F opened no customer search" >&2; exit 1; }
# The focus starts in the search text: back to "Procurar Por" for "Nome", then the text.
# A name typed in the field the search starts on: found, or "nenhum cliente encontrado" said.
keys_to "^Pesquisa Clientes" type --delay 10 "Paula Souza"
keys_to "^Pesquisa Clientes" key Return
shot 25a-pesquisa-inicial 1.5
for t in "^Aten" "^Aviso" "^Informa"; do
  xdotool search --onlyvisible --name "$t" >/dev/null 2>&1 && keys_to "$t" key Return
done
keys_to "^Pesquisa Clientes" key Escape
sleep 0.5
keys_to "^Vexor Desk$" key ctrl+f
wait_window "^Pesquisa Clientes" || { echo "person-check: Ctrl+F opened no customer search" >&2; exit 1; }
# "Procurar Por" set to "Nome" by its first letter, then the text.
keys_to "^Pesquisa Clientes" key shift+Tab N Tab
keys_to "^Pesquisa Clientes" type --delay 10 "paula"
keys_to "^Pesquisa Clientes" key Return
shot 26-cliente-encontrado 1
keys_to "^Pesquisa Clientes" key Down Return
sleep 1
keys_to "^Vexor Desk$" key alt+2
shot 27-tickets-caso-encontrado 1.5
keys_to "^Vexor Desk$" key Escape
sleep 1


# Administration (tiles as listed above).
# The positions follow the set of
# registered screens. A small POP3 responder stands in for the mail server of a mailbox created here.
POP3_PORT="$(free_port SOCK_STREAM)"
python3 - "$POP3_PORT" "$WORK/pop3.log" >"$WORK/pop3.out" 2>&1 <<'PY' &
import socketserver, sys
port, log = int(sys.argv[1]), sys.argv[2]
class H(socketserver.StreamRequestHandler):
    def handle(self):
        self.wfile.write(b"+OK pronto\r\n")
        for line in self.rfile:
            cmd = line.decode("latin-1").strip()
            with open(log, "a") as f:
                f.write(cmd.split(" ")[0] + (" " + cmd.split(" ")[1] if cmd.upper().startswith("USER ") else "") + "\n")
            verb = cmd.split(" ")[0].upper()
            if verb in ("CAPA", "UIDL", "LIST"):
                self.wfile.write(b"+OK\r\n.\r\n")
            elif verb == "STAT":
                self.wfile.write(b"+OK 0 0\r\n")
            elif verb == "QUIT":
                self.wfile.write(b"+OK\r\n")
                return
            else:
                self.wfile.write(b"+OK\r\n")
socketserver.ThreadingTCPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer(("127.0.0.1", port), H).serve_forever()
PY
PIDS+=($!)
click() { keys_to "^Vexor Desk$" mousemove "$1" "$2" click 1; sleep 0.3; }
typ() { keys_to "^Vexor Desk$" type --delay 15 "$1"; }

# A mailbox created from the client: the monitor polls it at once.
click 683 295
shot 18-caixas 1.5
keys_to "^Vexor Desk$" key ctrl+Insert
sleep 0.5
typ "Caixa Pessoa"
click 237 224; typ "pessoa@empresa.com.br"
click 34 431
click 460 492; typ "127.0.0.1"
click 1120 492; typ "$POP3_PORT"
click 460 544; typ "pessoa"
click 1120 544; typ "segredo pessoa"
shot 19-caixa-nova 0.5
keys_to "^Vexor Desk$" key ctrl+s
shot 20-caixa-gravada 1.5
# "Testar" of the POP3 tab: the test dialog with the editors' values; "Conectar" runs the log-on
# against the responder.
click "${TESTAR_X:-888}" "${TESTAR_Y:-432}"
if wait_window "^Testar POP3$"; then
  keys_to "^Testar POP3$" key Return
  shot 20c-testar-pop3 2
  keys_to "^Testar POP3$" key Escape
  sleep 0.5
else
  shot 20c-sem-testar-pop3 0; echo "person-check: \"Testar\" opened no POP3 test" >&2
fi
# "Testar" of the SMTP tab (the SMTP fields of this mailbox are empty: the test says so).
click "${SMTP_TAB_X:-98}" 387
click "${TESTAR_X:-888}" "${TESTAR_Y:-432}"
if wait_window "^Testar SMTP$"; then
  keys_to "^Testar SMTP$" key Return
  shot 20d-testar-smtp 1.5
  keys_to "^Testar SMTP$" key Escape
  sleep 0.5
else
  shot 20d-sem-testar-smtp 0; echo "person-check: \"Testar\" opened no SMTP test" >&2
fi
for _ in $(seq 150); do grep -qx "USER pessoa" "$WORK/pop3.log" 2>/dev/null && break; sleep 0.2; done
grep -qx "USER pessoa" "$WORK/pop3.log" 2>/dev/null || { echo "person-check: the monitor did not poll the new mailbox" >&2; exit 1; }
echo "person-check: the monitor polled the new mailbox ($(tr '\n' ' ' < "$WORK/pop3.log"))"
# The batch change dialog, every switch off; Esc closes it. ("Alteração em Lote" sits at the
# bottom right of the screen, which no longer grows the window beyond 768 pixels.)
click 1281 719
wait_window "^Caixas - Alteração em Lote" || { echo "person-check: no batch change dialog" >&2; exit 1; }
shot 20b-alteracao-em-lote 0.5
keys_to "^Caixas - Alteração em Lote" key Escape
sleep 0.5
keys_to "^Vexor Desk$" key Escape
sleep 1

# A group that sees every screen and the mailboxes, then a new agent in it.
click 1258 414
shot 21-grupos 1.5
keys_to "^Vexor Desk$" key ctrl+Insert
sleep 0.5
typ "Atendentes"
click 37 272
click 697 272
click 200 221
shot 22-grupo-telas 0.5
click 52 250
keys_to "^Vexor Desk$" key Down Down Down Down Return
shot 23-grupo-selecao 0.5
click 616 319
keys_to "^Vexor Desk$" key ctrl+s
shot 24-grupo-gravado 1.5
keys_to "^Vexor Desk$" key Escape
sleep 1
click 1139 414
shot 25-usuarios 1.5
keys_to "^Vexor Desk$" key ctrl+Insert
sleep 0.5
typ "agente1"
keys_to "^Vexor Desk$" key Tab
typ "Agente Um"
keys_to "^Vexor Desk$" key Tab
typ "Senha Agente 1"
keys_to "^Vexor Desk$" key Tab Tab Down
shot 26-usuario-novo 0.5
keys_to "^Vexor Desk$" key ctrl+s
shot 27-usuario-gravado 1.5
keys_to "^Vexor Desk$" key Escape
sleep 1
click 464 533
shot 28-configuracoes 1.5
click 140 137
shot 28b-configuracoes-globais 0.5
keys_to "^Vexor Desk$" key Escape
sleep 1
# The e-mail flow board: the agents with their pending mail; the last agent of the list is paused
# from the keyboard and the board shows it at once; the detail tab charts that agent's replies of
# today; back on the board, the tile's badge counts the paused agent.
keys_to "^Vexor Desk$" mousemove 921 355 click 1
shot 28c-fluxo-emails 2
keys_to "^Vexor Desk$" key End
keys_to "^Vexor Desk$" key Tab space
wait_window "^Confirme" || { shot 28d-sem-pergunta 0; echo "person-check: pausing an agent asked nothing" >&2; exit 1; }
shot 28d-fluxo-pausar 0.5
keys_to "^Confirme" key s
shot 28e-fluxo-pausado 1.5
keys_to "^Vexor Desk$" key shift+Tab Home ctrl+Tab
shot 28f-fluxo-detalhamento 2
keys_to "^Vexor Desk$" key Escape
shot 28g-quadro-em-pausa 1.5
# The new agent logs in.
relogin agente1 "Senha Agente 1" cliente3
shot 29-agente-entrou 4
if xdotool search --onlyvisible --name "^Erro" >/dev/null 2>&1; then
  echo "person-check: the new agent was refused" >&2; exit 1
fi

# The maker's news: a local stand-in of the maker's web service over HTTPS (a test CA made here)
# holds one message; the client started again checks the news 4 s after its window shows, off the
# GUI thread, and the message window opens over the board.
PKI="$WORK/pki"
mkdir -p "$PKI"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$PKI/ca.key" -out "$PKI/ca.crt" \
  -subj "/CN=Pessoa CA" -days 1 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign >/dev/null 2>&1
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$PKI/srv.key" -out "$PKI/srv.csr" \
  -subj "/CN=127.0.0.1" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > "$PKI/srv.ext"
openssl x509 -req -in "$PKI/srv.csr" -CA "$PKI/ca.crt" -CAkey "$PKI/ca.key" -set_serial 2 -days 1 \
  -out "$PKI/srv.crt" -extfile "$PKI/srv.ext" >/dev/null 2>&1
python3 - "$WORK/novidades.json" <<'PY'
import base64, io, json, sys, zipfile
texto = (r"{\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs24 Nova vers\'e3o do Vexor Desk dispon\'edvel.\par "
         r"Veja as novidades no site do fabricante.\par}")
z = io.BytesIO()
with zipfile.ZipFile(z, "w") as f:
    f.writestr("texto.rtf", texto)
json.dump([{"ID": 41, "TipoAviso": "taMensagem", "Hint": "Novidades", "Validade": "2099-12-31T00:00:00",
            "Prioridade": "1", "Intervalo": 15, "Arquivo": base64.b64encode(z.getvalue()).decode()}],
          open(sys.argv[1], "w"))
PY
mkfifo "$WORK/tarvex.in"
(exec python3 tests/peers/tarvex_peer.py --cert "$PKI/srv.crt" --key "$PKI/srv.key" --mensagens "$WORK/novidades.json" \
  --resposta Conectado <"$WORK/tarvex.in" >"$WORK/tarvex.out" 2>&1) &
PIDS+=($!)
exec 9>"$WORK/tarvex.in"
for _ in $(seq 100); do grep -q https "$WORK/tarvex.out" 2>/dev/null && break; sleep 0.1; done
TARVEX_PORT="$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["https"])' "$WORK/tarvex.out")"
printf 'EnderecoProducao=https://127.0.0.1:%s/\r\nCertificadosCA=%s\r\n' "$TARVEX_PORT" "$PKI/ca.crt" > "$CLI_DATA/BNM/tarvo.cfg"
relogin agente1 "Senha Agente 1" cliente4
wait_window "^Atenção!" || { echo "person-check: the news window did not show after the start" >&2; exit 1; }
shot 30-novidades 1
keys_to "^Atenção!" key Escape
shot 31-novidades-fechada 1
[ "$(cat "$CLI_DATA/BNM/tvk_ultimobaixado.ini")" = "41" ] || { echo "person-check: the news ID was not kept" >&2; exit 1; }

# A limited agent: a group that sees only "Tarefas" and one user in it, set up through the service's
# API as an administrator would in "Grupos de Acesso" and "Usuários do Sistema". He logs in with his
# own password on this same machine, whose settings hold no service password, and sees only his tile.
VD_PORTA="$PORT" VD_SENHA_SERVICO="$SERVICE_PASSWORD" PYTHONPATH="$WORK" python3 - >"$WORK/limitado.out" 2>&1 <<'PY' || { echo "person-check: the limited agent was not set up (see $WORK/limitado.out)" >&2; exit 1; }
from vdrest import call, rows
call("POST", "GruposAcesso", body={"Nome": "Somente Tarefas", "AcessaTelas": "<9@1111>", "AcessaCaixas": "",
                                   "RecebeCaixas": ""})
grupo = rows("GruposAcesso", "Nome=?", ["Somente Tarefas"], "ID")[0]["ID"]
call("POST", "Usuarios", body={"Login": "LIMITADO", "Nome": "Lia Limitada", "Senha": "Senha Limitada 1",
                               "IDGrupo": grupo, "Administrador": False})
print("group", grupo, "user", rows("Usuarios", "Login=?", ["LIMITADO"], "ID")[0]["ID"])
PY
relogin limitado "Senha Limitada 1" cliente-limitado
shot 80-limitado-quadro 4
if xdotool search --onlyvisible --name "^Erro" >/dev/null 2>&1; then
  echo "person-check: the limited agent was refused" >&2; exit 1
fi
# His only tile is the first of the board (two tiles: the board centres them).
keys_to "^Vexor Desk$" mousemove 503 414 click 1
shot 81-limitado-tarefas 2
keys_to "^Vexor Desk$" key Escape
sleep 1
# The server's window, asked for from a terminal ("--mostrar"): "Criar Backup Completo" opens the
# folder dialog in the backup folder and says where the backup went; the SQL console's result
# columns and errors; the report manager's caption.
(cd "$WORK/suite" && ./VDesk_Servidor --mostrar) || echo "person-check: VDesk_Servidor --mostrar failed" >&2
if wait_window "^Servidor do Vexor Desk$"; then
  keys_to "^Servidor do Vexor Desk$" key Escape
  shot 90-servidor 1
  SID="$(xdotool search --onlyvisible --name "^Servidor do Vexor Desk$" | tail -n 1)"
  eval "$(xdotool getwindowgeometry --shell "$SID")"
  echo "person-check: server window at $X,$Y ${WIDTH}x$HEIGHT"
  # Places inside the server's window (it keeps its width): its buttons.
  xdotool windowactivate --sync "$SID" mousemove --window "$SID" 249 184 click 1
  wait_window "^Localizar a pasta" || { shot 91-sem-pasta 0; echo "person-check: no folder dialog for the backup" >&2; exit 1; }
  shot 91-backup-pasta 0.5
  keys_to "^Localizar a pasta" key Return
  wait_window "^Informação" || { shot 92-sem-aviso 0; echo "person-check: the full backup said nothing" >&2; exit 1; }
  shot 92-backup-feito 0.5
  keys_to "^Informação" key Return
  shot 93-servidor-depois-do-backup 0.5
  # The SQL console: a query's rows in columns sized to them, then a column that does not exist.
  xdotool windowactivate --sync "$SID" mousemove --window "$SID" 124 109 click 1
  wait_window "^SQL Builder" || { shot 94-sem-console 0; echo "person-check: the SQL console did not open" >&2; exit 1; }
  QID="$(xdotool search --onlyvisible --name "^SQL Builder" | tail -n 1)"
  xdotool windowactivate --sync "$QID" mousemove --window "$QID" 589 103 click 1
  xdotool type --delay 10 "select ID, Login, Nome, Administrador, IDGrupo from Usuarios"
  xdotool mousemove --window "$QID" 231 193 click 1
  shot 94-console-linhas 1.5
  xdotool mousemove --window "$QID" 589 103 click 1 key ctrl+a
  xdotool type --delay 10 "select Nada from Usuarios"
  xdotool mousemove --window "$QID" 231 193 click 1
  wait_window "^Erro" || { shot 95-sem-erro 0; echo "person-check: the console's error did not show" >&2; exit 1; }
  shot 95-console-erro 0.5
  keys_to "^Erro" key Return
  keys_to "^SQL Builder" key alt+F4
  sleep 1
  # The report manager: the shipped reports and the "Filtro".
  xdotool windowactivate --sync "$SID" mousemove --window "$SID" 331 109 click 1
  wait_window "relatório" || { shot 96-sem-relatorios 0; echo "person-check: the report manager did not open" >&2; exit 1; }
  shot 96-relatorios 1.5
  keys_to "relatório" key alt+F4
else
  shot 90-sem-servidor 0; echo "person-check: the server's window did not show" >&2
fi
# Nothing on this machine holds a service password: the client wrote none.
if grep -q "SenhaAdmin" "$CLI_DATA/cfg_cliente.ini"; then
  echo "person-check: the client's settings hold a service password" >&2; exit 1
fi

echo "person-check: screenshots in $SHOTS"
