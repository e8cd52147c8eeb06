#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a function of the library or the tools is over 80 lines.

A function's length runs from the line of its name to the line of its
closing brace. The check reads every .h and .cc file of the library's
modules (base, store, dict, rules, segment, filter, stats, api), the
offline builders (dict_data) and the tools (tools/), with comments,
string and character literals and preprocessor lines blanked, and finds
function bodies by their braces: a '{' that follows a parameter list
(')' and maybe const, override, noexcept, final or a trailing return
type) outside any other function body opens one. Lambdas and local
classes count as part of the function around them.

    tools/check_function_length.py [ROOT]   ROOT: the repository (default: ..)

Exit status: 0 when every function is short enough, 1 (naming each file,
line, function and length) otherwise.
"""

import os
import re
import sys

MAX_LINES = 80
FOLDERS = ["base", "store", "dict", "rules", "segment", "filter", "stats",
           "api", "dict_data", "tools"]

# What may stand between a parameter list and the body.
AFTER_PARAMS = re.compile(
    r"\)(\s|const\b|override\b|noexcept\b|final\b|mutable\b|"
    r"->\s*[\w:<>,*&\s]+)*$")
NAME = re.compile(r"(~?[A-Za-z_][\w:]*(?:\s*<[^<>]*>)?|operator\s*\S+?)\s*\($")


def blank(text):
    """text with comments, literals and preprocessor lines turned into
    spaces (line breaks kept, so line numbers stay right)."""
    out = []
    i = 0
    n = len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            j = i
            while True:  # a directive runs on over backslash-newlines
                k = text.find("\n", j)
                if k < 0:
                    k = n
                if k > 0 and text[k - 1] == "\\" and k < n:
                    j = k + 1
                    continue
                break
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
            continue
        if c == "\n":
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            k = text.find("\n", i)
            k = n if k < 0 else k
            out.append(" " * (k - i))
            i = k
        elif text.startswith("/*", i):
            k = text.find("*/", i + 2)
            k = n if k < 0 else k + 2
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
        elif c == '"' and i > 0 and text[i - 1] == "R" and \
                re.match(r'"([^(\s]{0,16})\(', text[i:]):
            delim = re.match(r'"([^(\s]{0,16})\(', text[i:]).group(1)
            k = text.find(")" + delim + '"', i)
            k = n if k < 0 else k + len(delim) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and \
                    i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            k = i + 1
            while k < n and text[k] != c and text[k] != "\n":
                k += 2 if text[k] == "\\" else 1
            k = min(k + 1, n)
            out.append(c + " " * (k - i - 2) + c if k - i >= 2 else c)
            i = k
        else:
            out.append(c)
            i += 1
    return "".join(out)


def opening_paren(code, close, start):
    """The index of the '(' that the ')' at close closes, not before
    start; -1 when there is none."""
    depth = 0
    for j in range(close, start - 1, -1):
        if code[j] == ")":
            depth += 1
        elif code[j] == "(":
            depth -= 1
            if depth == 0:
                return j
    return -1


def parameter_list_name(code, start, close):
    """(index, name) of the function whose parameter list (or last member
    initialiser) ends with the ')' at close, the code of its declaration
    beginning at start; None when no name stands before the '('. A
    constructor's initialisers a_(x), b_(y) are passed over back to its
    own parameter list (initialisers in braces are not: such a
    constructor is measured from its last initialiser)."""
    while True:
        open_at = opening_paren(code, close, start)
        if open_at < 0:
            return None
        m = NAME.search(code[start:open_at + 1])
        if not m:
            return None
        before = code[start:start + m.start()].rstrip()
        is_initialiser = before.endswith(",") or (
            before.endswith(":") and not before.endswith("::"))
        if not is_initialiser:
            return start + m.start(), m.group(1)
        k = len(before) - 2 + start
        while k >= start and code[k].isspace():
            k -= 1
        if k < start or code[k] != ")":
            return None
        close = k


def functions(text):
    """(first line, last line, name) of each function body in text."""
    code = blank(text)
    found = []
    stack = []  # per open brace: (is a function, its first line, name)
    line = 1
    start = 0  # where the code since the last ';', '{' or '}' begins
    for i, c in enumerate(code):
        if c == "\n":
            line += 1
        elif c == "{":
            head = code[start:i].rstrip()
            in_function = any(f for f, _, _ in stack)
            m = None if in_function else AFTER_PARAMS.search(head)
            name_at = parameter_list_name(code, start, start + m.start()) \
                if m else None
            if name_at is not None:
                at, name = name_at
                first = line - code[at:i].count("\n")
                stack.append((True, first, name))
            else:
                stack.append((False, line, ""))
            start = i + 1
        elif c == "}":
            if stack:
                is_function, first, name = stack.pop()
                if is_function:
                    found.append((first, line, name))
            start = i + 1
        elif c == ";":
            start = i + 1
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..")
    long_ones = []
    count = 0
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for f in sorted(filenames):
                if not f.endswith((".h", ".cc")):
                    continue
                path = os.path.join(dirpath, f)
                with open(path, encoding="utf-8", errors="replace") as src:
                    text = src.read()
                for first, last, name in functions(text):
                    count += 1
                    lines = last - first + 1
                    if lines > MAX_LINES:
                        rel = os.path.relpath(path, root).replace(os.sep, "/")
                        long_ones.append((rel, first, name, lines))
    for rel, first, name, lines in long_ones:
        print("%s:%d: %s is %d lines (at most %d: split it by what its "
              "phases do)" % (rel, first, name, lines, MAX_LINES))
    if long_ones:
        return 1
    print("check_function_length: %d functions, none over %d lines"
          % (count, MAX_LINES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
