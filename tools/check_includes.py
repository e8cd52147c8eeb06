#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the include structure of the library's modules.

The library's modules are the folders base, store, dict, rules, segment,
filter, stats and api. A module may include only modules below it:

    base <- store <- dict <- rules <- segment <- filter <- stats <- api

(stats drives the segmenter, so it sits on segment; filter, the search
filters over the token stream, sits between them). dict_data, the offline
builders linked by the tools and tests only, is outside the library: it
may include base, store and dict, and no library module may include it.
The check reads the #include "..." lines of every .h and .cc file in those
folders and fails, naming the file and line, on an include of a module
above the includer (or of one an outside module may not use), on any cycle
between modules, and on any cycle between the files of one module (a file
counted with its header: name.h with name.cc).

Outside the library it checks two rules. The tools (tools/*.cc, *.h) use
the public headers (include/) and each other; only the files of tavu-dict
(tavu_dict.cc, dict_cmd*, dict_check*) may also include the library
modules it works with (base, store, dict, dict_data, rules). The
extensions (everything under ext/) use the public headers and files of
ext/ alone: no library module and nothing of tools/.

    tools/check_includes.py [ROOT]      ROOT: the repository (default: ..)

Exit status: 0 when the structure holds, 1 when it does not, 2 on a usage
error.
"""

import os
import re
import sys

ORDER = ["base", "store", "dict", "rules", "segment", "filter", "stats",
         "api"]
RANK = {m: i for i, m in enumerate(ORDER)}
# Modules outside the library and the library modules each may include.
OUTSIDE = {"dict_data": {"base", "store", "dict"}}
# The tavu-dict files and the library modules they may include.
DICT_TOOL = ("tavu_dict", "dict_cmd", "dict_check")
DICT_TOOL_USES = {"base", "store", "dict", "dict_data", "rules"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_includes(root):
    """(file, line number, included path) for every quoted include."""
    found = []
    for module in ORDER + sorted(OUTSIDE):
        folder = os.path.join(root, module)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cc")):
                continue
            rel = module + "/" + name
            with open(os.path.join(folder, name), encoding="utf-8",
                      errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        found.append((rel, number, m.group(1)))
    return found


def quoted_includes(path):
    """(line number, included path) of every quoted include of a file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        return [(n, m.group(1)) for n, line in enumerate(f, 1)
                for m in [INCLUDE.match(line)] if m]


def resolve(root, rel, target):
    """Where a quoted include of rel lands: a path from root, or None for a
    header that is not ours (a system or engine header)."""
    for base in (os.path.dirname(rel), "", "include"):
        cand = os.path.normpath(os.path.join(base, target))
        if not cand.startswith("..") and os.path.isfile(
                os.path.join(root, cand)):
            return cand.replace(os.sep, "/")
    head = target.split("/", 1)[0]
    if "/" in target and (head in RANK or head in OUTSIDE):
        return target  # a library module's header, whether or not it exists
    return None


def check_outside(root):
    """The tools' and the extensions' include rules: errors, count."""
    errors = []
    count = 0
    library = set(ORDER) | set(OUTSIDE)
    files = []
    tools = os.path.join(root, "tools")
    if os.path.isdir(tools):
        files += ["tools/" + n for n in sorted(os.listdir(tools))
                  if n.endswith((".h", ".cc"))]
    for folder, _, names in sorted(os.walk(os.path.join(root, "ext"))):
        for n in sorted(names):
            if n.endswith((".h", ".c", ".cc", ".hpp")):
                files.append(os.path.relpath(os.path.join(folder, n), root)
                             .replace(os.sep, "/"))
    for rel in files:
        is_ext = rel.startswith("ext/")
        name = rel.split("/")[-1]
        allowed = set() if is_ext or not name.startswith(DICT_TOOL) \
            else DICT_TOOL_USES
        for number, target in quoted_includes(os.path.join(root, rel)):
            count += 1
            where = resolve(root, rel, target)
            if where is None:
                continue
            head = where.split("/", 1)[0]
            if head in library and head not in allowed:
                who = "an extension" if is_ext else "a tool"
                if not is_ext and not name.startswith(DICT_TOOL):
                    who = "a tool of the public interface"
                errors.append(f"{rel}:{number}: {who} includes {target}, "
                              f"of the library module {head}")
            elif is_ext and head == "tools":
                errors.append(f"{rel}:{number}: an extension includes "
                              f"{target}, of tools/")
    return errors, count


def module_of(path):
    head = path.split("/", 1)[0]
    known = head in RANK or head in OUTSIDE
    return head if known and "/" in path else None


def find_cycle(graph):
    """One cycle of graph (node -> set of nodes) as a list, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                cycle = visit(nxt)
                if cycle:
                    return cycle
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def unit_of(path):
    """A file's unit: its path without .h or .cc."""
    return path.rsplit(".", 1)[0]


def check(root):
    includes = read_includes(root)
    errors = []
    modules = {m: set() for m in ORDER + sorted(OUTSIDE)}
    units = {}
    for rel, number, target in includes:
        src, dst = module_of(rel), module_of(target)
        if dst is None:
            continue  # public headers and system-like includes
        if src != dst:
            modules[src].add(dst)
            if src in OUTSIDE:
                if dst not in OUTSIDE[src]:
                    errors.append(f"{rel}:{number}: {src} includes {target}"
                                  f", of {dst}, which it may not use")
            elif dst in OUTSIDE:
                errors.append(f"{rel}:{number}: {src} includes {target}, "
                              f"of {dst}, which is outside the library")
            elif RANK[dst] > RANK[src]:
                errors.append(f"{rel}:{number}: {src} includes {target}, "
                              f"of {dst}, which is above it")
        elif unit_of(rel) != unit_of(target):
            units.setdefault(unit_of(rel), set()).add(unit_of(target))
    cycle = find_cycle(modules)
    if cycle:
        errors.append("modules include each other: " + " -> ".join(cycle))
    remaining = {u: set(d) for u, d in units.items()}
    while True:
        cycle = find_cycle(remaining)
        if not cycle:
            break
        errors.append("files include each other: " + " -> ".join(cycle))
        remaining[cycle[0]].discard(cycle[1])
    outside_errors = check_outside(root)[0]
    return errors + outside_errors, len(includes)


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        sys.stderr.write(__doc__)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..")
    errors, count = check(root)
    for e in errors:
        print("error: " + e)
    if count == 0:
        print("error: no includes found under " + root)
        return 1
    if errors:
        return 1
    print(f"check_includes: {count} includes, modules in order "
          + " <- ".join(ORDER) + "; tools and ext/ on the public headers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
