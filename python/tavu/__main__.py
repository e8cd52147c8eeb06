# SPDX-License-Identifier: MIT
"""python3 -m tavu: the segmenting command, with the options and output
formats of the tavu tool for the common cases.

Inputs are read as bytes and segmented in chunks cut after a line break (no
run of the segmenter crosses a blank, so the tokens are those of the whole
text). Exit status: 0 done, 1 --has found no word, 2 any error (one line on
standard error naming the file and the reason).
"""

import argparse
import math
import os
import sys
import warnings

from . import __version__, _lib
from ._segmenter import UTF8_BOM, Segmenter, canonical_charset, parse_multi

EXIT_NOT_FOUND = 1
EXIT_ERROR = 2

CHUNK = 1 << 20
MAX_CHUNK_FACTOR = 16


class Failure(Exception):
    """An error already worded for standard error."""


def check_readable(what, path):
    try:
        if os.path.isdir(path):
            raise IsADirectoryError(21, os.strerror(21))
        with open(path, "rb"):
            pass
    except OSError as e:
        raise Failure(f"cannot open {what} '{path}': "
                      f"{e.strerror or e}") from None


def find_data_file(what, name, option):
    dirs = _lib.data_dirs()
    if os.environ.get("TAVU_DATA"):
        return os.path.join(dirs[0], name)
    for d in dirs:
        p = os.path.join(d, name)
        if os.path.isfile(p):
            return p
    looked = ", ".join(str(d) for d in dirs) or "any data directory"
    raise Failure(f"no default {what} '{name}' in {looked} "
                  f"(set TAVU_DATA, or give {option})")


def make_segmenter(args):
    """The Segmenter the options ask for; each file that cannot be used is
    a Failure worded as the C tool words it (the library's status)."""
    dicts = list(args.dict)
    if not dicts and not args.no_dict:
        dicts = [find_data_file("dictionary", f"dict-{args.charset}.xdb",
                                "-d PATH or --no-dict")]
    dicts += args.user_dict
    rules = args.rules
    if rules is None and not args.no_rules:
        rules = find_data_file("rule file", f"rules-{args.charset}.ini",
                               "-r PATH or --no-rules")
    seg = Segmenter(dicts=[], rules=False, charset=args.charset,
                    ignore=args.ignore, duality=args.duality,
                    multi=args.multi, in_memory=args.dict_mode)
    try:
        for d in dicts:
            try:
                with warnings.catch_warnings(record=True) as seen:
                    warnings.simplefilter("always")
                    seg.add_dict(d)
            except OSError as e:
                raise Failure(f"cannot load dictionary: {_reason(e, d)}") \
                    from None
            except MemoryError as e:
                raise Failure(f"cannot load dictionary: {e}") from None
            _warn(seen)
        if rules:
            try:
                with warnings.catch_warnings(record=True) as seen:
                    warnings.simplefilter("always")
                    seg.set_rule(rules)
            except ValueError as e:
                raise Failure(f"cannot use rule file: {e}; tavu-dict check "
                              f"{rules} lists its lines") from None
            except OSError as e:
                raise Failure(f"cannot load rule file: {_reason(e, rules)}") \
                    from None
            _warn(seen)
    except BaseException:
        seg.close()
        raise
    return seg


def _reason(e, path):
    """"PATH: reason" of an OSError from a load."""
    return f"{e.filename if e.filename is not None else path}: " \
           f"{e.strerror or e}"


def _warn(seen):
    for w in seen:
        print(f"tavu: warning: {w.message}", file=sys.stderr)


# -- output -------------------------------------------------------------------

def _tsv_ascii(b):
    return (b.replace(b"\\", b"\\\\").replace(b"\t", b"\\t")
            .replace(b"\n", b"\\n").replace(b"\r", b"\\r"))


def dbcs_char_length(b, i):
    """Length of the GBK or Big5 character at b[i]: 2 for a lead byte
    0x81-0xFE before a trail byte 0x40-0xFE other than 0x7F, else 1."""
    lead = b[i]
    if lead < 0x81 or lead == 0xFF or i + 1 >= len(b):
        return 1
    trail = b[i + 1]
    return 2 if 0x40 <= trail <= 0xFE and trail != 0x7F else 1


def tsv_text(b, charset="utf8"):
    """Tab, LF, CR and backslash escaped in single-byte characters only:
    the second byte of a GBK or Big5 character may be 0x5C."""
    if charset == "utf8" or all(c < 0x80 for c in b):
        return _tsv_ascii(b)
    out = []
    i = 0
    while i < len(b):
        n = dbcs_char_length(b, i)
        out.append(b[i:i + n] if n == 2 or b[i] >= 0x80
                   else _tsv_ascii(b[i:i + 1]))
        i += n
    return b"".join(out)


_JSON_CONTROL = {0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t", 0x08: "\\b",
                 0x0C: "\\f"}


def _json_char(c):
    o = ord(c)
    if c == '"' or c == "\\":
        return "\\" + c
    if o < 0x20:
        return _JSON_CONTROL.get(o, "\\u%04x" % o)
    return c


def _utf8_length(lead):
    if 0xC2 <= lead <= 0xDF:
        return 2
    if 0xE0 <= lead <= 0xEF:
        return 3
    if 0xF0 <= lead <= 0xF4:
        return 4
    return 0


# The codecs JSON text of GBK and Big5 input is decoded with (Big5 as
# Big5-HKSCS, so Hong Kong characters convert).
JSON_CODECS = {"gbk": "gbk", "big5": "big5hkscs"}


def _dbcs_json(b, codec):
    out = []
    i = 0
    n = len(b)
    while i < n:
        if b[i] < 0x80:
            out.append(_json_char(chr(b[i])))
            i += 1
            continue
        end = i
        while end < n and b[end] >= 0x80 and dbcs_char_length(b, end) == 2:
            end += 2
        if end == i:
            out.append("\\u%04x" % b[i])
            i += 1
            continue
        try:
            out.append(b[i:end].decode(codec))
            i = end
            continue
        except UnicodeDecodeError:
            pass
        for k in range(i, end, 2):
            try:
                out.append(b[k:k + 2].decode(codec))
            except UnicodeDecodeError:
                out.append("\\u%04x\\u%04x" % (b[k], b[k + 1]))
        i = end
    return '"' + "".join(out) + '"'


def json_string(b, charset):
    """A JSON string for bytes b, which is UTF-8 whatever the charset:
    UTF-8 passes through, GBK and Big5 characters are converted, and every
    byte from 0x80 that is no character becomes \\u00XX, one escape per
    byte."""
    if charset in JSON_CODECS:
        return _dbcs_json(b, JSON_CODECS[charset])
    if charset:
        try:
            return '"' + "".join(map(_json_char, b.decode("utf-8"))) + '"'
        except UnicodeDecodeError:
            pass
    out = []
    i = 0
    n = len(b)
    while i < n:
        c = b[i]
        if c < 0x80:
            out.append(_json_char(chr(c)))
            i += 1
            continue
        length = _utf8_length(c)
        if length and i + length <= n:
            try:
                out.append(b[i:i + length].decode("utf-8"))
                i += length
                continue
            except UnicodeDecodeError:
                pass
        out.append("\\u%04x" % c)
        i += 1
    return '"' + "".join(out) + '"'


def json_number(v):
    return "%g" % v if math.isfinite(v) else "null"


class TokenWriter:
    """Writes the tokens of the texts of one input. The words format keeps
    the input's lines: line feeds between tokens end output lines, and the
    library's tokens for line breaks are not printed."""

    def __init__(self, out, fmt, charset):
        self.out = out
        self.fmt = fmt
        self.charset = charset
        self.line_open = False
        self.cursor = 0

    def text(self, seg, data, base):
        self.cursor = 0
        write = self.out.write
        # The input's byte-order mark is skipped by segment_input; a chunk
        # further in is text from its first byte.
        for t in seg.tokenize(data, skip_bom=False):
            p, n, b = t.start, t.end - t.start, t.word
            if n == 0:
                continue
            if self.fmt == "words":
                if b == b"\n" or b == b"\r":
                    continue
                self.line_breaks(data, p)
                if self.line_open:
                    write(b" ")
                write(b)
                self.line_open = True
                self.cursor = max(self.cursor, p + n)
            elif self.fmt == "tsv":
                write(b"%d\t%d\t%s\t%s\t%s\n" % (
                    base + p, n, (b"%g" % t.weight),
                    tsv_text(t.attr.encode("latin-1")),
                    tsv_text(b, self.charset)))
            else:
                write(('{"offset":%d,"length":%d,"idf":%s,"attr":%s,'
                       '"text":%s}\n' % (
                           base + p, n, json_number(t.weight),
                           json_string(t.attr.encode("latin-1"), self.charset),
                           json_string(b, self.charset))).encode("utf-8"))
        if self.fmt == "words":
            self.line_breaks(data, len(data))

    def line_breaks(self, data, end):
        if end > self.cursor:
            for _ in range(data.count(b"\n", self.cursor, end)):
                self.out.write(b"\n")
                self.line_open = False
            self.cursor = end

    def finish(self):
        if self.fmt == "words" and self.line_open:
            self.out.write(b"\n")
        self.line_open = False


def forced_cut(buf):
    """Where to cut a full buffer without a line feed: after its last blank,
    else before its last ASCII byte below 0x40 (never inside a character in
    any of the charsets), else at its end."""
    for i in range(len(buf), 0, -1):
        if buf[i - 1] <= 0x20:
            return i
    for i in range(len(buf), 1, -1):
        if buf[i - 1] < 0x40:
            return i - 1
    return len(buf)


def chunk_size():
    """TAVU_CHUNK_BYTES (for the tests), else 1 MB."""
    try:
        v = int(os.environ.get("TAVU_CHUNK_BYTES", ""))
    except ValueError:
        return CHUNK
    return v if 0 < v <= 64 << 20 else CHUNK


def segment_input(seg, f, args, out):
    chunk = chunk_size()
    cap = chunk * MAX_CHUNK_FACTOR
    writer = TokenWriter(out, args.format, args.charset)
    buf = b""
    base = 0
    eof = False
    # A UTF-8 byte-order mark is no text: skipped, but counted in offsets.
    if args.charset == "utf8":
        while not eof and len(buf) < 3:
            more = f.read(3 - len(buf))
            buf += more
            eof = not more
        if buf[:3] == UTF8_BOM:
            buf = buf[3:]
            base = 3
    while True:
        want = min(chunk if len(buf) < chunk else len(buf) + chunk, cap)
        while not eof and len(buf) < want:
            more = f.read(want - len(buf))
            if more:
                buf += more
            else:
                eof = True
        if not buf:
            break
        cut = buf.rfind(b"\n") + 1
        if cut == 0:
            if eof:
                cut = len(buf)
            elif len(buf) >= cap:
                cut = forced_cut(buf)
            else:
                continue  # read on to the end of the line
        writer.text(seg, buf[:cut], base)
        base += cut
        buf = buf[cut:]
    writer.finish()


def put_stats(out, stats, args, name):
    cs = args.charset
    for s in stats:
        attr = s.attr.encode("latin-1")
        if args.format == "json":
            head = f'"file":{json_string(os.fsencode(name), "utf8")},' \
                if name is not None else ""
            out.write(('{%s"word":%s,"weight":%s,"count":%d,"attr":%s}\n' % (
                head, json_string(s.word, cs), json_number(s.weight),
                s.count, json_string(attr, cs))).encode("utf-8"))
        else:
            head = tsv_text(os.fsencode(name)) + b"\t" \
                if name is not None else b""
            out.write(head + b"%s\t%s\t%d\t%s\n" % (
                tsv_text(s.word, cs), b"%g" % s.weight, s.count,
                tsv_text(attr)))


# -- command line -------------------------------------------------------------

def build_parser():
    p = argparse.ArgumentParser(
        prog="python3 -m tavu",
        description="Segment Chinese text into words. Reads each FILE, or "
                    "standard input when there is none or FILE is -, and "
                    "writes to standard output.")
    p.add_argument("inputs", nargs="*", metavar="FILE")
    g = p.add_argument_group("dictionaries and rules")
    g.add_argument("-d", "--dict", action="append", default=[],
                   metavar="PATH",
                   help="use the dictionary PATH instead of the default "
                        "one; repeatable, the last given is asked first; "
                        "PATH ending in .txt is a text word list, anything "
                        "else an XDB file")
    g.add_argument("-u", "--user-dict", action="append", default=[],
                   metavar="PATH",
                   help="add the dictionary PATH on top of the default one "
                        "(or of those of -d); repeatable")
    g.add_argument("--dict-mem", action="store_const", const=True,
                   dest="dict_mode", default=None,
                   help="load XDB dictionaries into memory (the image when "
                        "there is one, else a private copy)")
    g.add_argument("--dict-in-place", action="store_const", const=False,
                   dest="dict_mode",
                   help="search XDB dictionaries in the file (no start-up, "
                        "about a third of the speed); default: mapped from "
                        "their image, shared by every process")
    g.add_argument("-r", "--rules", metavar="PATH",
                   help="use the rule file PATH instead of the default "
                        "one (a file that holds no rule is an error)")
    g.add_argument("--no-dict", action="store_true",
                   help="no default dictionary when -d is not given")
    g.add_argument("--no-rules", action="store_true",
                   help="no default rules when -r is not given")
    g.add_argument("-c", "--charset", default="utf8", metavar="NAME",
                   help="utf8 (default), gbk or big5")
    g = p.add_argument_group("segmentation")
    g.add_argument("-I", "--ignore", action="store_true",
                   help="drop punctuation")
    g.add_argument("-D", "--duality", action="store_true",
                   help="pair neighbouring lone characters")
    g.add_argument("-M", "--multi", default="0", metavar="LIST",
                   help="also return parts of long words: a comma list of "
                        "short, pairs, main, all, or a number")
    g = p.add_argument_group("output")
    g.add_argument("-f", "--format", choices=("words", "tsv", "json"),
                   default="words",
                   help="words (default): the words of each input line on "
                        "one line; tsv: offset, length, idf, attribute, "
                        "text; json: one object a line")
    g.add_argument("--quiet", action="store_true",
                   help="accepted for the tavu tool's sake; nothing to hide")
    g = p.add_argument_group("statistics over each input as a whole")
    g.add_argument("--tops", type=int, metavar="N",
                   help="the N words of greatest weight (0: all)")
    g.add_argument("--filter", metavar="F",
                   help='with --tops: only attributes in F ("n,v"; "~un" '
                        "for all but un)")
    g.add_argument("--words", metavar="F",
                   help="every distinct word whose attribute passes F")
    g.add_argument("--has", metavar="F",
                   help="exit status 0 when some word passes F, else 1")
    p.add_argument("--version", action="version",
                   version=f"tavu {__version__} (python)")
    return p


def check_args(args):
    try:
        args.charset = canonical_charset(args.charset)
    except ValueError:
        raise Failure(f"unknown charset '{args.charset}' "
                      "(use utf8, gbk or big5)") from None
    try:
        args.multi = parse_multi(args.multi)
    except (TypeError, ValueError):
        raise Failure(f"invalid --multi '{args.multi}' (use short,pairs,"
                      "main,all or a number)") from None
    stats = [o for o in ("tops", "words", "has")
             if getattr(args, o) is not None]
    if len(stats) > 1:
        raise Failure("--tops, --words and --has cannot be combined")
    if args.tops is not None and args.tops < 0:
        raise Failure(f"invalid --tops '{args.tops}' (want a count, 0 for "
                      "all)")
    if args.filter is not None and args.tops is None:
        raise Failure("--filter goes with --tops (--words and --has take "
                      "their own)")
    if args.no_dict and args.dict:
        raise Failure("--no-dict and --dict cannot be combined")
    if args.no_rules and args.rules is not None:
        raise Failure("--no-rules and --rules cannot be combined")
    if args.inputs.count("-") > 1:
        raise Failure("standard input (-) given more than once")
    for name in args.inputs:
        if name != "-":
            check_readable("input", name)


def run(argv, stdin, stdout):
    args = build_parser().parse_args(argv)
    check_args(args)
    seg = make_segmenter(args)
    inputs = args.inputs or ["-"]
    several = len(inputs) > 1
    found = False
    with seg:
        for name in inputs:
            shown = "standard input" if name == "-" else name
            try:
                f = stdin if name == "-" else open(name, "rb")
            except OSError as e:
                raise Failure(f"cannot open input '{name}': "
                              f"{e.strerror or e}") from None
            try:
                if args.tops is None and args.words is None \
                        and args.has is None:
                    segment_input(seg, f, args, stdout)
                    continue
                text = f.read()
                label = name if several else None
                if args.tops is not None:
                    put_stats(stdout, seg.tops(text, args.tops, args.filter),
                              args, label)
                elif args.words is not None:
                    put_stats(stdout, seg.words(text, args.words), args,
                              label)
                elif seg.has_word(text, args.has):
                    found = True
                    if several:
                        stdout.write(os.fsencode(name) + b"\n")
            except OSError as e:
                raise Failure(f"cannot read {shown}: "
                              f"{e.strerror or e}") from None
            finally:
                if f is not stdin:
                    f.close()
    stdout.flush()
    if args.has is not None and not found:
        return EXIT_NOT_FOUND
    return 0


def main(argv=None):
    try:
        return run(sys.argv[1:] if argv is None else argv,
                   sys.stdin.buffer, sys.stdout.buffer)
    except Failure as e:
        print(f"tavu: {e}", file=sys.stderr)
        return EXIT_ERROR
    except BrokenPipeError:
        # The reader went away (| head): not an error of ours. Point stdout
        # at /dev/null so that the flush at exit does not complain again.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 0


if __name__ == "__main__":
    sys.exit(main())
