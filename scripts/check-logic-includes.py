#!/usr/bin/env python3
# Fails when a file of a logic/ folder includes a Qt Widgets header, directly or through one of
# the project's headers. Usage: check-logic-includes.py <source root> <QtWidgets include dir>
import os
import re
import sys

root, widgets_dir = sys.argv[1], sys.argv[2]
widgets = set(os.listdir(widgets_dir)) if os.path.isdir(widgets_dir) else set()
include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
seen = {}


def offenders(path):
    """The Qt Widgets headers reached from `path`, with the chain that reaches them."""
    if path in seen:
        return seen[path]
    seen[path] = []
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return []
    found = []
    for kind, name in include_re.findall(text):
        base = name.split("/")[-1]
        if kind == "<" and (name.startswith("QtWidgets/") or base in widgets):
            found.append(name)
        elif kind == '"':
            project = os.path.join(root, name)
            if os.path.isfile(project):
                found += [name + " -> " + f for f in offenders(project)]
    seen[path] = found
    return found


bad = []
for dirpath, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if d not in ("build", ".git") and not d.startswith("build")]
    if os.path.basename(dirpath) != "logic":
        continue
    for f in files:
        if f.endswith((".h", ".cpp")):
            p = os.path.join(dirpath, f)
            for o in offenders(p):
                bad.append(os.path.relpath(p, root) + ": " + o)
if bad:
    print("logic/ files may not include Qt Widgets headers:")
    print("\n".join(bad))
    sys.exit(1)
