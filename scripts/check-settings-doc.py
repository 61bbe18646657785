#!/usr/bin/env python3
"""Every settings key the programs read is listed in docs/settings.md.

Scans the sources (not tests/, not build folders) for the settings reads of the three programs
and the client -- tsl.cfg (TslCFG, LeTsl) and the data folder's ini files (GetCfgIni for
cfg_servidor.ini, LeConfigMonitor for cfg_monitor.ini, LeConfigCliente for cfg_cliente.ini) and
the news library's tarvo.cfg, and checks that each key appears in backticks in docs/settings.md.
  scripts/check-settings-doc.py [source dir]
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
read = re.compile(r'\b(TslCFG|LeTsl|GetCfgIni|LeConfigMonitor|LeConfigCliente)\(\s*QStringLiteral\("([^"]+)"\)')
# tarvo.cfg, read by the news library in one place.
read_tarvo = re.compile(r'\b(Valor)\(mapa,\s*QStringLiteral\("([^"]+)"\)')
skip = {"tests", "build", ".git", "bench"}
keys = {}
for path in root.rglob("*.cpp"):
    rel = path.relative_to(root)
    if rel.parts[0] in skip or rel.parts[0].startswith("build"):
        continue
    pattern = read_tarvo if rel.as_posix() == "tarvo/untTarvoComum.cpp" else read
    for m in pattern.finditer(path.read_text(encoding="utf-8", errors="replace")):
        keys.setdefault(m.group(2), set()).add(str(rel))
doc = (root / "docs" / "settings.md").read_text(encoding="utf-8")
missing = sorted(k for k in keys if "`%s`" % k not in doc and not ("`%s<name>`" % k in doc and k.endswith("_")))
for k in missing:
    print("docs/settings.md does not list `%s` (read in %s)" % (k, ", ".join(sorted(keys[k]))))
if not keys:
    print("no settings reads found under %s" % root)
    sys.exit(1)
print("%d keys read, %d not documented" % (len(keys), len(missing)))
sys.exit(1 if missing else 0)
