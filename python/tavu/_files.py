# SPDX-License-Identifier: MIT
"""Files the package reads and writes, below the modules that use them.

Path spelling and the readable check of dictionaries and rule files, the
lines of jieba's user dictionaries and their conversion to the library's
text word lists, and the folder of converted files. Imports nothing of
the package.
"""

import errno
import hashlib
import os
import re
import stat
import tempfile


def _fspath(path):
    p = os.fspath(path)
    return os.fsdecode(p) if isinstance(p, bytes) else p


def _check_readable(path):
    # The library says only "could not open"; Python's own open gives the
    # reason with errno and the file name (missing, a directory, no access).
    # O_NONBLOCK: opening a FIFO must not wait for a writer. Dictionaries
    # and rule files are regular files; a FIFO or a device is refused, as
    # the library refuses it.
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(
        os, "O_BINARY", 0)
    # The reasons are worded as the library's status words them.
    try:
        fd = os.open(path, flags)
    except FileNotFoundError:
        raise FileNotFoundError(errno.ENOENT, "no such file", path) from None
    except IsADirectoryError:
        raise IsADirectoryError(errno.EISDIR,
                                "not a regular file (a directory)",
                                path) from None
    except PermissionError:
        raise PermissionError(errno.EACCES, "permission denied",
                              path) from None
    try:
        mode = os.fstat(fd).st_mode
    finally:
        os.close(fd)
    if stat.S_ISDIR(mode):
        raise IsADirectoryError(errno.EISDIR,
                                "not a regular file (a directory)", path)
    if not stat.S_ISREG(mode):
        raise OSError(errno.EINVAL, "not a regular file (a device or pipe)",
                      path)


# How jieba's user dictionary fields become the fields of a text dictionary:
# the mapping tools/make_default_dict.py builds the default dictionary with
# (a test keeps the two in step), so user words weigh like the words around
# them. tf = scale * freq ** power; idf, which jieba's user dictionaries do
# not give, is the median idf of jieba's table, as for the default
# dictionary's words that the table lacks.
JIEBA_TF_SCALE = 0.005
JIEBA_TF_POWER = 0.85
JIEBA_DEFAULT_IDF = 11.9547675029
# A jieba user word without a frequency is one the user wants kept whole;
# it gets the tf of a very frequent word.
JIEBA_DEFAULT_FREQ = 100000


def _temp_dir():
    # TMPDIR is read on each call (tempfile caches it) so that tests can
    # move it; the library keeps its dictionary caches there too.
    base = os.environ.get("TMPDIR") or tempfile.gettempdir()
    user = os.getuid() if hasattr(os, "getuid") else \
        os.environ.get("USERNAME", "user")
    d = os.path.join(base, f"tavu-python-{user}")
    os.makedirs(d, mode=0o700, exist_ok=True)
    return d


# The fields of a line and what counts as a number, exactly as
# `tavu-dict import --from jieba` reads them (a test runs both on one
# file): blanks are spaces, tabs and CRs; a number is an optional sign,
# digits with an optional fraction, an optional exponent.
_FIELD_BLANKS = re.compile(r"[ \t\r]+")
_NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")


def _fields(line):
    return [f for f in _FIELD_BLANKS.split(line) if f]


def _number(field):
    return float(field) if _NUMBER.fullmatch(field) else None


def convert_jieba_userdict(lines):
    """Lines of a text dictionary ("word tf idf attr") for the lines of a
    jieba user dictionary ("word [freq] [tag]").

    Words that the text format cannot hold are left out: words with blanks
    inside (jieba allows them, a text dictionary cuts fields at blanks) and
    words that begin with ';' or '#' (comment marks there)."""
    out = []
    for line in lines:
        fields = _fields(line.rstrip("\n"))
        if not fields:
            continue
        word = fields[0]
        rest = fields[1:]
        freq = None
        tag = None
        if rest and _number(rest[0]) is not None:
            freq = _number(rest.pop(0))
        if rest and _number(rest[0]) is None:
            tag = rest.pop(0)
        if rest or word[0] in ";#":
            continue  # a blank inside the word, or a comment mark
        if freq is None:
            freq = JIEBA_DEFAULT_FREQ
        tf = JIEBA_TF_SCALE * max(freq, 1.0) ** JIEBA_TF_POWER
        fields = [word, f"{tf:.6g}", f"{JIEBA_DEFAULT_IDF:.6g}"]
        if tag:
            fields.append(tag[:2])
        out.append(" ".join(fields))
    return out


def _read_lines(f):
    if hasattr(f, "read"):
        data = f.read()
    else:
        with open(_fspath(f), "rb") as src:
            data = src.read()
    if isinstance(data, bytes):
        data = data.decode("utf-8")
    if data.startswith("\ufeff"):
        data = data[1:]
    # Lines end at line feeds only, as the tools read them.
    lines = data.split("\n")
    return lines[:-1] if lines and lines[-1] == "" else lines


def _write_stable(lines):
    # The library caches a text dictionary under a name made from its path,
    # so the converted file gets a path of its own contents: loading the
    # same user dictionary again reuses both the file and the cache.
    body = ("\n".join(lines) + "\n").encode("utf-8")
    name = "userdict-" + hashlib.sha1(body).hexdigest()[:16] + ".txt"
    path = os.path.join(_temp_dir(), name)
    if not os.path.exists(path):
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), suffix=".tmp")
        try:
            with os.fdopen(fd, "wb") as out:
                out.write(body)
            os.replace(tmp, path)
        except BaseException:
            if os.path.exists(tmp):
                os.unlink(tmp)
            raise
    return path


# -- dictionaries in jieba's format ------------------------------------------

def _list_kind(path):
    """"jieba" for a jieba dictionary ("word [freq] [tag]" lines), "tavu"
    for a libtavu text dictionary ("word tf idf attr": two numbers after
    the word in its first lines), None for anything else (XDB, or what the
    loader will refuse with its reason)."""
    try:
        with open(path, "rb") as f:
            head = f.read(1 << 16)
    except OSError:
        return None  # the loader says why
    if b"\0" in head:
        return None
    try:
        text = head.decode("utf-8")
    except UnicodeDecodeError as e:
        if e.start < len(head) - 4:
            return None
        text = head[:e.start].decode("utf-8")
    lines = [ln for ln in text.lstrip("\ufeff").split("\n")[:-1]
             if _fields(ln) and _fields(ln)[0][0] not in ";#"][:20]
    if not lines:
        return None
    for line in lines:
        fields = _fields(line)
        if len(fields) >= 3 and _number(fields[1]) is not None \
                and _number(fields[2]) is not None:
            return "tavu"
    return "jieba"


def _loadable(path):
    """(path, text) to load for a dictionary path: a jieba dictionary is
    converted to a text dictionary first; text None: by the suffix."""
    kind = _list_kind(path)
    if kind == "jieba":
        return _write_stable(convert_jieba_userdict(_read_lines(path))), True
    return path, True if kind == "tavu" else None
