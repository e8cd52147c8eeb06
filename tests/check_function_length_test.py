#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of tools/check_function_length.py on small trees made for each
case: a function of 80 lines passes and one of 81 fails, named by file,
line and name, whatever braces stand in comments, literals and directives,
and whatever shape the function has (a method, a constructor with an
initialiser list, a lambda inside it)."""

import os
import sys

from tree_cases import run_cases

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                     "tools", "check_function_length.py")


def body(lines):
    """A function body of exactly `lines` lines, the name line and the
    closing brace included."""
    return "\n".join(["  x();"] * (lines - 2))


def fn(head, lines):
    return head + " {\n" + body(lines) + "\n}\n"


# (files of the tree, exit status, text the output must hold or "" for a
# pass)
CASES = [
    ({"api/a.cc": fn("int f(int a)", 80)}, 0, ""),
    ({"api/a.cc": "\n" + fn("int f(int a)", 81)}, 1,
     "api/a.cc:2: f is 81 lines (at most 80"),
    # The length starts at the name, not at the return type's line or a
    # template line.
    ({"base/t.h": "template <typename T>\nstatic\nint\n" +
      fn("g(T t) const", 80)}, 0, ""),
    # Braces in comments, strings, characters, raw strings and directives
    # open nothing.
    ({"store/s.cc": "// } {\n/* { */\n#define OPEN {\n" +
      fn("void h()", 79).replace(
          "  x();", '  s = "}"; c = \'{\'; r = R"x(})x";', 1)}, 0, ""),
    ({"store/s.cc": fn("void h()", 81).replace(
        "  x();", '  s = "}}"; /* } */ c = \'}\';', 1)}, 1,
     "store/s.cc:1: h is 81 lines"),
    # Statements, lambdas and local classes belong to their function.
    ({"segment/d.cc": "void k() {\n  auto l = [](int a) {\n" + body(40) +
      "\n  };\n  if (a) {\n" + body(40) + "\n  }\n}\n"}, 1,
     "segment/d.cc:1: k is 82 lines"),
    # Methods of a class, and a constructor with an initialiser list.
    ({"tools/w.cc": "class w {\n public:\n" + fn("  void m() const", 81) +
      "};\n"}, 1, "tools/w.cc:3: m is 81 lines"),
    ({"tools/w.cc": "w::w(int a)\n    : a_(a),\n      b_(a) " +
      fn("", 80)[1:]}, 1, "tools/w.cc:1: w::w is 82 lines"),
    # Folders outside the library and the tools are not read.
    ({"bench/b.cc": fn("int main()", 200)}, 0, ""),
]


def main():
    return run_cases(CHECK, CASES)


if __name__ == "__main__":
    sys.exit(main())
