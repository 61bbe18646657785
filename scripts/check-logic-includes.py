#!/usr/bin/env python3
# The include rules of the source tree, checked at every build and by the test command.
#
# 1. No file of a logic/ folder includes a Qt Widgets header, directly or through one of the
#    project's headers.
# 2. Every project file belongs to an area (the table AREAS below, most specific first), and an
#    area includes only the areas ALLOWED lists for it: the layers go one way, bottom to top.
# 3. No include cycle between units (a unit is a .h with its .cpp): when a unit reaches itself
#    through the project's includes, the cycle is reported.
# 4. One job mechanism and one failure path (the programs' code, platform/ aside):
#    - no thread pool, QtConcurrent, QFutureWatcher or std::async outside common/untTrabalhos;
#    - no job body (`Roda<`) in a window file (a file outside the logic/ folders of client/ and
#      reports/, or a file of server/ and monitor/ other than their logic classes, whose units end
#      in Logica or Sessao);
#    - no TEscopoSessao inside a job body (the job runner already gives the job the session's
#      connection);
#    - no `Mensagem(` showing a result's error (`x.Erro()`) outside MostraResultado;
#    - no QMessageBox outside platform/ (the UI bridge asks);
#    - no findChild by object name in client/ and reports/ (a window reaches another through the
#      navigation interface or its own members).
#
# Usage: check-logic-includes.py <source root> [<QtWidgets include dir>]
import os
import re
import sys

root = sys.argv[1]
widgets_dir = sys.argv[2] if len(sys.argv) > 2 else ""
widgets = set(os.listdir(widgets_dir)) if widgets_dir and os.path.isdir(widgets_dir) else set()
include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_DIRS = ("platform", "common", "model", "server", "monitor", "reports", "client", "tarvo")

# The areas: (area, path prefix or unit). A unit named without extension takes its .h and .cpp.
# The first entry that matches a file gives its area.
AREAS = [
    # a demonstration board of the widgets (drawn by the widget tests and the person check)
    ("platform_demo", "platform/widgets/demo/"),
    ("platform", "platform/"),
    # the record-free helpers that show widgets, and the record-based helpers above the model
    ("common_widgets", "common/untErros"),
    ("common_widgets", "common/untConfigInicial"),
    ("common_widgets", "common/untFuncoesInterface"),
    ("common_db", "common/untFuncoesSQL"),
    # the one job mechanism of every program's screens
    ("common_db", "common/untTrabalhos"),
    ("common", "common/"),
    ("model", "model/"),
    ("reports", "reports/"),
    ("server", "server/"),
    ("monitor", "monitor/"),
    ("tarvo", "tarvo/"),
    # the client: the logic of each area below its windows; the program on top
    ("client_logic", "client/logic/"),
    ("cases_logic", "client/cases/logic/"),
    ("email_tools_logic", "client/email/logic/untInsereAssinaturasLogica"),
    ("email_tools_logic", "client/email/logic/untTestaCaixaComum"),
    ("email_tools_logic", "client/email/logic/untTestaPOP3Logica"),
    ("email_tools_logic", "client/email/logic/untTestaSMTPLogica"),
    ("email_logic", "client/email/logic/"),
    ("program", "client/main"),
    ("program", "client/untNavegacao_Cliente"),
    ("client", "client/untBase"),
    ("cases", "client/cases/"),
    # the e-mail tools of the administration screens (cases) live with the e-mail: the signature
    # editor of mailboxes, groups and users, and the mailbox's POP3 and SMTP tests
    ("email_tools", "client/email/untInsereAssinaturas"),
    ("email_tools", "client/email/untTestaPOP3"),
    ("email_tools", "client/email/untTestaSMTP"),
    ("email", "client/email/"),
    ("client", "client/"),
]

BELOW_MODEL = {"platform", "common", "common_widgets"}
LOWER = BELOW_MODEL | {"model", "common_db"}
ALLOWED = {
    "platform": set(),
    "platform_demo": {"platform", "common"},
    "common": {"platform"},
    "common_widgets": {"platform", "common"},
    "model": {"platform", "common"},
    "common_db": {"platform", "common", "model"},
    "reports": LOWER,
    "server": LOWER | {"reports"},
    "monitor": LOWER,
    "tarvo": LOWER,
    # the client reads the report service's client and the query model from reports
    "client_logic": LOWER | {"reports"},
    "cases_logic": LOWER | {"client_logic", "reports"},
    "email_tools_logic": LOWER | {"client_logic"},
    "email_logic": LOWER | {"client_logic", "cases_logic", "email_tools_logic"},
    # the base windows, the lookups, the main window and the windows shared by every area
    "client": LOWER | {"client_logic", "reports"},
    "email_tools": LOWER | {"client_logic", "client", "email_tools_logic"},
    "cases": LOWER | {"client_logic", "client", "cases_logic", "email_tools", "email_tools_logic", "reports"},
    "email": LOWER
    | {"client_logic", "client", "email_logic", "cases", "cases_logic", "email_tools", "email_tools_logic"},
    "program": LOWER
    | {"client_logic", "client", "cases_logic", "cases", "email_logic", "email", "email_tools", "reports"},
}


def area_of(rel):
    for area, prefix in AREAS:
        if prefix.endswith("/"):
            if rel.startswith(prefix):
                return area
        elif os.path.splitext(rel)[0] == prefix:
            return area
    return None


def read(path):
    try:
        return open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return ""


includes = {}


def project_includes(rel):
    """The project files `rel` includes, with the kind of each include."""
    if rel not in includes:
        found = []
        for kind, name in include_re.findall(read(os.path.join(root, rel))):
            found.append((kind, name))
        includes[rel] = found
    return includes[rel]


seen = {}


def offenders(rel):
    """The Qt Widgets headers reached from `rel`, with the chain that reaches them."""
    if rel in seen:
        return seen[rel]
    seen[rel] = []
    found = []
    for kind, name in project_includes(rel):
        base = name.split("/")[-1]
        if kind == "<" and (name.startswith("QtWidgets/") or base in widgets):
            found.append(name)
        elif kind == '"' and os.path.isfile(os.path.join(root, name)):
            found += [name + " -> " + f for f in offenders(name)]
    seen[rel] = found
    return found


files = []
for top in SOURCE_DIRS:
    for dirpath, dirs, names in os.walk(os.path.join(root, top)):
        dirs[:] = sorted(d for d in dirs if not d.startswith("build") and d != ".git")
        for f in sorted(names):
            if f.endswith((".h", ".cpp")):
                files.append(os.path.relpath(os.path.join(dirpath, f), root))

problems = []

# 1. logic/ without Qt Widgets
for rel in files:
    if "/logic/" in "/" + rel:
        for o in offenders(rel):
            problems.append("%s: a logic/ file includes a Qt Widgets header: %s" % (rel, o))

# 2. the directions between areas
unit_edges = {}
for rel in files:
    area = area_of(rel)
    if area is None:
        problems.append("%s: belongs to no area (add it to AREAS)" % rel)
        continue
    unit = os.path.splitext(rel)[0]
    for kind, name in project_includes(rel):
        if kind != '"' or not os.path.isfile(os.path.join(root, name)):
            continue
        other = area_of(name)
        if other is not None and other != area and other not in ALLOWED.get(area, set()):
            problems.append("%s: area %s may not include %s (area %s)" % (rel, area, name, other))
        target = os.path.splitext(name)[0]
        if target != unit:
            unit_edges.setdefault(unit, {}).setdefault(target, rel + " -> " + name)

# 3. no cycle between units (strongly connected components, iteratively)
index, low, on_stack, stack, components = {}, {}, set(), [], []
counter = [0]
for start in sorted(unit_edges):
    if start in index:
        continue
    work = [(start, iter(sorted(unit_edges.get(start, {}))))]
    index[start] = low[start] = counter[0]
    counter[0] += 1
    stack.append(start)
    on_stack.add(start)
    while work:
        node, children = work[-1]
        advanced = False
        for child in children:
            if child not in index:
                index[child] = low[child] = counter[0]
                counter[0] += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(unit_edges.get(child, {})))))
                advanced = True
                break
            if child in on_stack:
                low[node] = min(low[node], index[child])
        if advanced:
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[node])
        if low[node] == index[node]:
            component = []
            while True:
                n = stack.pop()
                on_stack.discard(n)
                component.append(n)
                if n == node:
                    break
            if len(component) > 1:
                components.append(sorted(component))
for component in components:
    members = set(component)
    links = [
        unit_edges[a][b] for a in component for b in sorted(unit_edges.get(a, {})) if b in members
    ]
    problems.append("include cycle between units %s:\n    %s" % (", ".join(component), "\n    ".join(links)))

# 4. one job mechanism, one failure path
JOB_MECHANISM = {"common/untTrabalhos.cpp", "common/untTrabalhos.h"}
BACKGROUND_RE = re.compile(r"\bQThreadPool\b|\bQtConcurrent\b|\bQFutureWatcher\b|\bstd::async\b")
# Program services that are no screen's work: the monitor's intake of new e-mails, the server's
# folder removal and the relay's writing of its name reservations keep a worker pool of their own.
BACKGROUND_SERVICES = {"monitor/untTrataEmailsNovos.cpp", "server/untApagaPastas.h", "server/untComInt_Servidor.cpp"}
# The report list's own question ("Deseja tentar novamente ?") repeats the list on "Sim".
RESULT_MESSAGE_ALLOWED = {"common/untTrabalhos.cpp", "client/logic/dmRelatorios.cpp"}
# libtarvo runs inside programs that are not ours (no UI bridge of this suite there).
MESSAGE_BOX_ALLOWED_PREFIXES = ("platform/", "tarvo/")
SCOPE_RE = re.compile(r"\bTEscopoSessao\b")
code_re = {
    "job": re.compile(r"\bRoda<"),
    "result_message": re.compile(r"\bMensagem\([^;]*\b\w+\.Erro\(\)"),
    "message_box": re.compile(r"\bQMessageBox\b"),
    "find_child": re.compile(r"findChild<[^>]*>\(\s*(QStringLiteral|QLatin1String|\")"),
}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def job_bodies(text):
    """The argument lists of the `Roda<...>(...)` calls of a comment-free text."""
    bodies = []
    for m in code_re["job"].finditer(text):
        i, depth = m.end(), 1
        while i < len(text) and depth:
            depth += {"<": 1, ">": -1}.get(text[i], 0)
            i += 1
        j, depth = i, 0
        while j < len(text):
            depth += {"(": 1, ")": -1}.get(text[j], 0)
            if depth == 0:
                break
            j += 1
        bodies.append(text[i:j])
    return bodies



for rel in files:
    if rel.startswith("platform/"):
        continue
    text = strip_comments(read(os.path.join(root, rel)))
    # the server's and the monitor's logic classes sit beside their windows, named ...Logica or ...Sessao
    unit = os.path.splitext(os.path.basename(rel))[0]
    beside = rel.startswith(("server/", "monitor/")) and unit.endswith(("Logica", "Sessao"))
    window = (
        "/logic/" not in "/" + rel
        and not beside
        and rel.startswith(("client/", "reports/", "server/", "monitor/"))
    )
    if rel not in JOB_MECHANISM and rel not in BACKGROUND_SERVICES and BACKGROUND_RE.search(text):
        problems.append("%s: background work outside the one job mechanism (common/untTrabalhos)" % rel)
    if window and code_re["job"].search(text):
        problems.append("%s: a job body in a window file (it belongs to the window's logic class)" % rel)
    if any(SCOPE_RE.search(b) for b in job_bodies(text)):
        problems.append("%s: TEscopoSessao inside a job body (the job already runs on the session's connection)" % rel)
    if rel not in RESULT_MESSAGE_ALLOWED and code_re["result_message"].search(text):
        problems.append("%s: a result's error shown with Mensagem (use MostraResultado)" % rel)
    if not rel.startswith(MESSAGE_BOX_ALLOWED_PREFIXES) and code_re["message_box"].search(text):
        problems.append("%s: QMessageBox outside platform/ (ask through the UI bridge)" % rel)
    if rel.startswith(("client/", "reports/")) and code_re["find_child"].search(text):
        problems.append("%s: a widget found by object name" % rel)

if problems:
    print("include rules broken:")
    print("\n".join(problems))
    sys.exit(1)
