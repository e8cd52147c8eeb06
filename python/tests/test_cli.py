# SPDX-License-Identifier: MIT
"""python3 -m tavu, run as a user runs it."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import tavu

PYTHON_DIR = Path(__file__).resolve().parent.parent


def run(args, stdin=b"", env=None, cwd=None):
    full = dict(os.environ)
    full["PYTHONPATH"] = str(PYTHON_DIR) + os.pathsep + full.get(
        "PYTHONPATH", "")
    full.update(env or {})
    return subprocess.run([sys.executable, "-m", "tavu"] + args,
                          input=stdin, capture_output=True, env=full,
                          cwd=cwd, timeout=120)


def c_tool():
    """The C tool beside the library the package loads, when it is built."""
    named = os.environ.get("TAVU_TOOL")
    if named:
        return named
    tool = Path(tavu.library_path()).resolve().parent / "tools" / "tavu"
    return str(tool) if tool.exists() else None


@pytest.fixture
def dict_args(words_dict, rules_file):
    return ["-d", words_dict(), "-r", rules_file]


# (options, input, expected output); {d} is the dictionary and rule options
OUTPUT_CASES = [
    (["--no-dict", "--no-rules"], b"abc def\n\nxyz\r\n", b"abc def\n\nxyz\n"),
    (["--no-dict", "--no-rules"], b"  \n(a)", b"\n( a )\n"),
    (["{d}"], "中文分析\nC++ 資料".encode(), "中文 分析\nC++ 資料\n".encode()),
    (["{d}", "-I"], "中文，分析".encode(), "中文 分析\n".encode()),
    (["{d}", "-M", "short"], "中文資料庫".encode(),
     "中文資料庫 中文 資料庫\n".encode()),
    (["--no-dict", "--no-rules", "-f", "tsv"], b"ab\tc\\\n",
     b"0\t2\t1.73287\ten\tab\n3\t1\t0\ten\tc\n4\t1\t0\tun\t\\\\\n"
     b"5\t1\t0\tun\t\\n\n"),
    (["{d}", "-f", "json"], "中文\n".encode(),
     '{"offset":0,"length":6,"idf":3,"attr":"nz","text":"中文"}\n'
     '{"offset":6,"length":1,"idf":0,"attr":"un","text":"\\n"}\n'.encode()),
    # JSON text is UTF-8 whatever the input's charset; tsv escapes no second
    # byte of a double-byte character (許 is B3 5C in Big5); bytes that are
    # no character are escaped one by one.
    (["--no-dict", "--no-rules", "-c", "gbk", "-f", "json"],
     "中".encode("gbk"),
     '{"offset":0,"length":2,"idf":0,"attr":"un","text":"中"}\n'.encode()),
    (["--no-dict", "--no-rules", "-c", "big5", "-f", "json"],
     "許".encode("big5") + b"\xff",
     '{"offset":0,"length":2,"idf":0,"attr":"un","text":"許"}\n'
     '{"offset":2,"length":1,"idf":0,"attr":"un","text":"\\u00ff"}\n'
     .encode()),
    (["--no-dict", "--no-rules", "-c", "big5", "-f", "tsv"],
     "許".encode("big5") + b"\\",
     b"0\t2\t0\tun\t\xb3\x5c\n2\t1\t0\tun\t\\\\\n"),
    # A byte-order mark is skipped, its bytes counted.
    (["--no-dict", "--no-rules", "-f", "tsv"], b"\xef\xbb\xbfab",
     b"3\t2\t1.73287\ten\tab\n"),
    (["--no-dict", "--no-rules", "--words", "~en"], b"\xef\xbb\xbfab", b""),
    (["--no-dict", "--no-rules", "--tops", "2"], b"abc abc def x",
     b"abc\t5.49306\t2\ten\ndef\t2.74653\t1\ten\n"),
    (["--no-dict", "--no-rules", "--tops", "0", "-f", "json"], b"abc ab",
     b'{"word":"abc","weight":2.74653,"count":1,"attr":"en"}\n'
     b'{"word":"ab","weight":1.73287,"count":1,"attr":"en"}\n'),
    (["{d}", "--tops", "0", "--filter", "~en"], "中文 because C++".encode(),
     "C++\t9.5\t1\tnz\n中文\t3\t1\tnz\n".encode()),
    (["--no-dict", "--no-rules", "--words", "un"], b"(a) [b]",
     b"(\t0\t1\tun\n)\t0\t1\tun\n[\t0\t1\tun\n]\t0\t1\tun\n"),
]


def expand(options, dict_args):
    out = []
    for o in options:
        out.extend(dict_args if o == "{d}" else [o])
    return out


@pytest.mark.parametrize("options,stdin,want", OUTPUT_CASES)
def test_output_formats(dict_args, options, stdin, want):
    r = run(expand(options, dict_args), stdin)
    assert (r.returncode, r.stderr, r.stdout) == (0, b"", want)


@pytest.mark.parametrize("options,stdin,want", OUTPUT_CASES)
def test_same_output_as_the_c_tool(dict_args, options, stdin, want):
    tool = c_tool()
    if tool is None:
        pytest.skip("the tavu tool is not built beside the library")
    args = expand(options, dict_args)
    c = subprocess.run([tool] + args, input=stdin, capture_output=True,
                       timeout=120)
    py = run(args, stdin)
    assert (py.returncode, py.stdout) == (c.returncode, c.stdout)


@pytest.mark.parametrize("extra,stdin", [
    (["-u", "{user}"], "中文分析師\n".encode()),
    (["--no-dict", "-u", "{user}"], "中文分析師\n".encode()),
    (["-r", "{norules}"], b"x\n"),
    (["-r", "{typo}"], b"x\n"),
])
def test_user_dictionaries_and_rule_files_as_the_c_tool(
        write_file, default_data, extra, stdin):
    user = write_file("user.txt", ["分析師 0.01 9 nr"])
    norules = write_file("none.ini", ["; rules", "C++"])
    typo = write_file("typo.ini", ["[special]", "C++", ":tff = 1"])
    args = [a.format(user=user, norules=norules, typo=typo) for a in extra]
    py = run(args + ["-f", "tsv"], stdin)
    tool = c_tool()
    if tool is not None:
        c = subprocess.run([tool] + args + ["-f", "tsv"], input=stdin,
                           capture_output=True, timeout=120)
        assert (py.returncode, py.stdout, py.stderr) == (
            c.returncode, c.stdout, c.stderr)
    if "{typo}" in extra:
        assert py.returncode == 0 and py.stderr == (
            f"tavu: warning: {typo}:3: unknown setting (known: line, tf, "
            "idf, attr, znum, type, include, exclude, web, new_words, "
            "numbers): \":tff = 1\"\n").encode()
    elif "-r" in extra:
        assert py.returncode == 2 and b"holds no rule" in py.stderr
    else:
        # -u adds: the default words stay (中文), the user's come first
        assert py.returncode == 0
        words = [line.split(b"\t")[4] for line in py.stdout.splitlines()]
        assert "分析師".encode() in words
        assert ("中文".encode() in words) == ("--no-dict" not in extra)


def test_files_and_chunks(dict_args, tmp_path):
    lines = ["中文分析 abc", "", "資料，中文資料庫", "x" * 40] * 50
    text = ("\n".join(lines) + "\n").encode()
    src = tmp_path / "in.txt"
    src.write_bytes(text)
    whole = run(dict_args + ["-f", "tsv", str(src)])
    assert whole.returncode == 0
    # chunks of a few bytes, cut after line breaks, give the same tokens at
    # the same offsets of the whole input
    small = run(dict_args + ["-f", "tsv", str(src)],
                env={"TAVU_CHUNK_BYTES": "7"})
    assert small.stdout == whole.stdout
    offsets = [int(line.split(b"\t")[0])
               for line in whole.stdout.splitlines()]
    assert offsets == sorted(offsets) and offsets[-1] == len(text) - 1
    words = run(dict_args + [str(src), "-"], stdin=b"tail\n")
    assert words.stdout.decode().split("\n")[:4] == [
        "中文 分析 abc", "", "資料 ， 中文資料庫", "x" * 33 + " " + "x" * 7]
    assert words.stdout.endswith(b"\ntail\n")


def test_has_exit_status(dict_args, tmp_path):
    yes = tmp_path / "yes.txt"
    yes.write_bytes("中文".encode())
    no = tmp_path / "no.txt"
    no.write_bytes(b"abc")
    assert run(dict_args + ["--has", "nz", str(yes)]).returncode == 0
    assert run(dict_args + ["--has", "nz", str(no)]).returncode == 1
    r = run(dict_args + ["--has", "nz", str(no), str(yes)])
    assert (r.returncode, r.stdout) == (0, str(yes).encode() + b"\n")


@pytest.mark.parametrize("args,message", [
    (["-d", "{missing}"], "cannot load dictionary: {missing}: no such file"),
    (["-d", "{bad}", "--no-rules"],
     "cannot load dictionary: {bad}: not an XDB dictionary (no XDB header)"),
    (["-r", "{missing}", "--no-dict"],
     "cannot load rule file: {missing}: no such file"),
    (["-r", "{bad}", "--no-dict"],
     "cannot use rule file: {bad}: holds no rule"),
    (["--no-dict", "--no-rules", "{missing}"], "cannot open input"),
    # with TAVU_DATA set, the default files are looked for there alone
    ([], "cannot load dictionary: {data}/dict-utf8.xdb: no such file"),
    (["--no-dict", "-c", "GBK"],
     "cannot load rule file: {data}/rules-gbk.ini: no such file"),
    (["-c", "latin1"], "unknown charset"),
    (["-M", "bogus", "--no-dict"], "invalid --multi"),
    (["--tops", "3", "--has", "n"], "cannot be combined"),
    (["--filter", "n"], "--filter goes with --tops"),
    (["--no-dict", "-d", "x.txt"], "cannot be combined"),
    (["-", "-"], "more than once"),
])
def test_errors(tmp_path, args, message):
    bad = tmp_path / "bad.xdb"
    bad.write_bytes(b"junk" * 100)
    names = {"missing": str(tmp_path / "none.txt"), "bad": str(bad),
             "data": os.environ["TAVU_DATA"]}
    r = run([a.format(**names) for a in args], b"abc")
    assert r.returncode == 2
    assert r.stdout == b""
    err = r.stderr.decode()
    assert err.startswith("tavu: ") and err.count("\n") == 1
    assert message.format(**names) in err


def test_help_and_version():
    r = run(["--help"])
    assert r.returncode == 0 and b"--dict" in r.stdout
    r = run(["--version"])
    assert r.returncode == 0 and r.stdout.startswith(b"tavu ")
