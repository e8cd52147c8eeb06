# SPDX-License-Identifier: MIT
"""Tokens handed over in bulk (tavu_get_tokens) give exactly what the token
lists give, whatever the batch size, charset, mode and text."""

import array
import ctypes

import pytest

import tavu
from tavu import _segmenter

CODECS = {"utf8": "utf-8", "gbk": "gbk", "big5": "big5"}

# A word of 90 three-byte characters is 270 bytes: its token's length is
# cut to 8 bits (14), inside a character.
LONG = "中" * 90


def reference(seg, text, index=False):
    """(word, start, end, weight, attr) by walking the library's lists one
    node at a time and counting characters with a table per byte."""
    data = text.encode(seg._codec) if isinstance(text, str) else text
    char_at = []
    if isinstance(text, str):
        for i, c in enumerate(text):
            char_at.extend([i] * len(c.encode(seg._codec)))
    char_at.append(len(text))
    lib = seg._lib
    out = []
    with seg._lock:
        h = seg._handle()
        lib.tavu_send_text(h, data, len(data))
        while True:
            head = (lib.tavu_get_index_result if index
                    else lib.tavu_get_result)(h)
            if not head:
                break
            node = head
            while node:
                t = node.contents
                p, n = t.byte_pos, t.byte_len
                attr = t.attr.decode("latin-1")
                if isinstance(text, str):
                    e = p + n
                    while e < len(data) and char_at[e] == char_at[e - 1]:
                        e += 1  # a length cut inside a character
                    s, e = char_at[p], char_at[e] if e < len(data) else len(text)
                    out.append((text[s:e], s, e, t.idf, attr))
                else:
                    out.append((data[p:p + n], p, p + n, t.idf, attr))
                node = t.next
            lib.tavu_free_result(head)
        lib.tavu_send_text(h, None, 0)
    return out


TEXTS = [
    "中文資料庫，分析。 abc123 x-y (中文)\r\n\n資料 é𠀀中文 ",
    "（中文）「分析」" * 20 + "\n" + "a b c " * 30,
    LONG + "分析" + LONG + "\n中文",
]
SETTINGS = [
    {},
    {"ignore": True},
    {"duality": True},
    {"multi": "short,pairs,all"},
]


@pytest.mark.parametrize("charset", ["utf8", "gbk", "big5"])
@pytest.mark.parametrize("settings", SETTINGS)
@pytest.mark.parametrize("batch", [1, 3, 64, 1 << 15])
def test_bulk_tokens_are_the_lists_tokens(words_dict, monkeypatch, charset,
                                          settings, batch):
    monkeypatch.setattr(_segmenter._Batch, "SIZE", batch)
    with tavu.Segmenter(dicts=[words_dict(charset)], rules=False,
                        charset=charset, **settings) as seg:
        for text in TEXTS:
            if charset != "utf8":
                text = text.replace("é", "").replace("𠀀", "")
            want = reference(seg, text)
            got = [tuple(t) for t in seg.tokenize(text)]
            assert got == want
            assert [tuple(t) for t in seg.iter_tokens(text)] == want
            assert seg.cut(text) == [w[0] for w in want]
            data = text.encode(CODECS[charset])
            assert [tuple(t) for t in seg.tokenize(data)] == reference(
                seg, data)
            assert seg.cut(data) == [w[0] for w in reference(seg, data)]
            want = reference(seg, text, index=True)
            assert [tuple(t) for t in seg.tokenize(text, index=True)] == want
            assert [tuple(t) for t in seg.iter_tokens(text, index=True)] \
                == want
            assert seg.cut(text, index=True) == [w[0] for w in want]


def test_repeated_words_are_one_object(words_dict):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        words = seg.cut("中文分析 " * 1000)
    assert len(words) == 2000
    assert len({id(w) for w in words}) == 2


def test_iter_tokens_leaves_the_segmenter_free(words_dict):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        text = "中文分析 " * 100
        it = seg.iter_tokens(text)
        first = next(it)
        # the Segmenter cuts another text while the iterator is half way
        assert seg.cut("資料庫") == ["資料庫"]
        rest = list(it)
        assert [first] + rest == seg.tokenize(text)
        # an iterator dropped before its end frees its fork
        it = seg.iter_tokens(text)
        next(it)
        it.close()
        assert seg.cut("中文") == ["中文"]


def test_module_tokenize_is_lazy_and_the_same(words_dict, monkeypatch):
    tavu.set_dictionary(words_dict())
    text = "中文資料庫分析 abc\n" * 50
    got = tavu.tokenize(text)
    assert not isinstance(got, list)
    assert list(got) == [(t.word, t.start, t.end)
                         for t in tavu.default_segmenter().tokenize(text)]


def test_zero_byte_after_a_lead_byte_loses_no_word(words_dict):
    # E4 B8 00: a lead byte cut short by a zero. No token takes the zero in,
    # so the words after it keep their text and offsets.
    data = b"\xe4\xb8\x00" + "中文分析".encode()
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        want = reference(seg, data)
        assert [t[0] for t in want] == [b"\xe4", b"\xb8", "中文".encode(),
                                        "分析".encode()]
        assert [tuple(t) for t in seg.tokenize(data)] == want
        assert seg.cut(data) == [w[0] for w in want]
        assert [tuple(t) for t in seg.tokenize(data, index=True)] == \
            reference(seg, data, index=True)


class _JoinedBatch:
    """The two views _word_maker reads, over tokens given as bytes."""

    def __init__(self, tokens):
        self._joined = b"\0".join(tokens)
        self.len_view = memoryview(array.array("i", map(len, tokens)))

    def joined(self):
        return memoryview(self._joined)


@pytest.mark.parametrize("text", [b"", ""])
def test_words_are_cut_by_length_should_a_token_hold_a_zero(text):
    tokens = ["中".encode() + b"\0", b"ab", "文".encode()]
    words = _segmenter._word_maker(text, "utf-8")
    got = list(words(3, _JoinedBatch(tokens)))
    if isinstance(text, str):
        assert got == ["中\0", "ab", "文"]
    else:
        assert got == tokens
