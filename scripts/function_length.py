#!/usr/bin/env python3
"""Lists the C++ functions under the given folders that are longer than a limit.

A function is the body of a definition at namespace or class level, from the line of its
opening brace to the line of its closing one; lambdas and local classes count toward the
function they stand in. Comments, strings and preprocessor lines are blanked first, so
braces inside them do not count.

    scripts/function_length.py [--max N] [folder ...]   (default: --max 150 src)

Exit code 1 when a function is over the limit, 0 otherwise.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
SCOPE_WORDS = re.compile(r"\b(namespace|class|struct|union|enum)\b")
CONTROL_START = re.compile(r"^(if|for|while|switch|catch)\b")
CONTROL_END = re.compile(r"\b(do|else|try)$")


def blank_comments_and_strings(text):
    """Replaces comments, string and character literals and preprocessor lines by spaces,
    keeping every newline so line numbers stay."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if c == "/" and i + 1 < n and text[i + 1] == "*":
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c == "R" and i + 1 < n and text[i + 1] == '"':
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                close = ")" + m.group(1) + '"'
                end = text.find(close, i + len(m.group(0)))
                end = n if end < 0 else end + len(close)
                out.append(re.sub(r"[^\n]", " ", text[i:end]))
                i = end
                continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
            continue
        if c == "\n":
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        out.append(c)
        i += 1
    return "".join(out)


def header_before(text, brace):
    """The text between the previous statement boundary and an opening brace."""
    start = max(text.rfind(";", 0, brace), text.rfind("{", 0, brace), text.rfind("}", 0, brace))
    return text[start + 1:brace]


def opens_function(head):
    head = " ".join(head.split())
    if not head or head == "extern" or SCOPE_WORDS.search(head.split("(")[0]):
        return False
    if head.endswith("=") or head.endswith(",") or head.endswith("return"):
        return False
    if CONTROL_START.search(head) or CONTROL_END.search(head):
        return False
    # A parameter list, possibly followed by qualifiers, a trailing return type or a
    # constructor's initializer list.
    return ")" in head


def long_functions(path, limit):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank_comments_and_strings(f.read())
    found = []
    stack = []  # (kind, line) per open brace; kind "function", "scope" or "inner"
    line = 1
    for pos, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            inside = any(kind == "function" for kind, _ in stack)
            if inside:
                stack.append(("inner", line))
            elif opens_function(header_before(text, pos)):
                stack.append(("function", line))
            else:
                stack.append(("scope", line))
        elif c == "}" and stack:
            kind, begin = stack.pop()
            if kind == "function" and line - begin + 1 > limit:
                found.append((begin, line - begin + 1))
    return found


def function_name(path, begin):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.readlines()
    for i in range(begin - 1, max(begin - 6, -1), -1):
        m = re.search(r"([~\w:]+)\s*\(", lines[i])
        if m:
            return m.group(1)
    return "?"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--max", type=int, default=150)
    ap.add_argument("folders", nargs="*", default=["src"])
    args = ap.parse_args()
    over = []
    for folder in args.folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(root, name)
                    for begin, length in long_functions(path, args.max):
                        over.append((path, begin, length))
    for path, begin, length in sorted(over):
        print(f"{path}:{begin}: {function_name(path, begin)} is {length} lines (limit {args.max})")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
