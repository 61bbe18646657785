#!/usr/bin/env python3
# The sizes a person can hold, checked by the test command (test "source_sizes"):
# - no file of client/ or reports/ over 1,000 lines;
# - no function (a body at namespace or class level: functions, constructors, methods defined
#   inside a class) over 100 lines in client/ and reports/, lambdas counted with the function
#   that holds them.
# Tests and generated files live elsewhere (tests/, the build folders) and are not looked at.
#
# Usage: check-sizes.py <source root>
import os
import re
import sys

MAX_FILE_LINES = 1000
MAX_FUNCTION_LINES = 100
DIRS = ("client", "reports")
# Files still waiting for their split (none now).
ALLOWED: set = set()


def blank(text):
    """Comments, string and character literals and preprocessor lines turned into spaces (the
    line breaks stay, so line numbers hold)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i)
            j = n if j < 0 else j + len(end)
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isdigit() and i + 1 < n and text[i + 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(n, j + 1)
        else:
            out.append(c)
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    text = "".join(out)
    return re.sub(r"^[ \t]*#[^\n]*(\\\n[^\n]*)*", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.M)


def functions(text):
    """(first line, lines, name) of each function body of the text."""
    t = blank(text)
    stack, found, last = [], [], 0
    for i, c in enumerate(t):
        outer = all(kind == "scope" for kind, _ in stack)
        if c == "{":
            if outer:
                head = t[last:i]
                h = head.strip()
                kind = "scope"
                if "(" in h and not re.match(r"(namespace|class|struct|enum|union|extern)\b", h) and not h.endswith("="):
                    kind = "function"
                stack.append((kind, last + len(head) - len(head.lstrip())))
            else:
                stack.append(("inner", i))
            last = i + 1
        elif c == "}":
            if stack:
                kind, start = stack.pop()
                if kind == "function":
                    first = t.count("\n", 0, start) + 1
                    lines = t.count("\n", 0, i) + 1 - first + 1
                    name = re.sub(r"\s+", " ", t[start : t.find("(", start)].strip()).split(" ")[-1]
                    found.append((first, lines, name))
            if all(kind == "scope" for kind, _ in stack):
                last = i + 1
        elif c == ";" and outer:
            last = i + 1
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    problems = []
    for top in DIRS:
        for dirpath, dirs, names in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("build"))
            for f in sorted(names):
                if not f.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, root)
                if rel in ALLOWED:
                    continue
                text = open(path, encoding="utf-8", errors="replace").read()
                lines = text.count("\n")
                if lines > MAX_FILE_LINES:
                    problems.append("%s: %d lines (at most %d)" % (rel, lines, MAX_FILE_LINES))
                for first, n, name in functions(text):
                    if n > MAX_FUNCTION_LINES:
                        problems.append(
                            "%s:%d: %s has %d lines (at most %d)" % (rel, first, name, n, MAX_FUNCTION_LINES)
                        )
    if problems:
        print("sizes over the limits:")
        print("\n".join(problems))
        sys.exit(1)


if __name__ == "__main__":
    main()
