// SPDX-License-Identifier: MIT
// The shared table of cases (tests/data/bindings/cases.json): every way of
// calling the Segmenter gives the tokens the C library gives, byte for byte.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { Segmenter } = require('..');

const casesFile = path.join(__dirname, '..', '..', '..', 'tests', 'data', 'bindings', 'cases.json');
const doc = JSON.parse(fs.readFileSync(casesFile, 'utf8'));
const dictPath = path.join(path.dirname(casesFile), doc.dict);

function segmenterFor(c) {
  const o = c.options;
  const opts = { dict: dictPath, rules: false };
  if ('ignore' in o) opts.ignore = o.ignore;
  if ('web' in o) opts.web = o.web;
  if ('new_words' in o) opts.newWords = o.new_words;
  const seg = new Segmenter(opts);
  for (const w of o.words || []) {
    if ('add' in w) seg.addWord(w.add, { tf: w.tf, idf: w.idf, tag: w.attr });
    else seg.delWord(w.del);
  }
  return seg;
}

// [byte offset, word, tag] of tokens with string offsets.
function asRows(text, tokens) {
  return tokens.map((t) => {
    assert.strictEqual(text.slice(t.start, t.end), t.word, 'string offsets give the word');
    return [Buffer.byteLength(text.slice(0, t.start)), t.word, t.tag];
  });
}

for (const c of doc.cases) {
  test(`case ${c.name}`, async () => {
    const seg = segmenterFor(c);
    const index = Boolean(c.options.index);
    const words = c.tokens.map((t) => t[1]);
    assert.deepStrictEqual(asRows(c.text, seg.tokenize(c.text, { index })), c.tokens, 'tokenize');
    assert.deepStrictEqual(seg.cut(c.text, { index }), words, 'cut');
    const buf = Buffer.from(c.text);
    const byBytes = seg.tokenize(buf, { index }).map((t) => {
      assert.strictEqual(buf.subarray(t.start, t.end).toString(), t.word, 'byte offsets give the word');
      return [t.start, t.word, t.tag];
    });
    assert.deepStrictEqual(byBytes, c.tokens, 'tokenize of a Buffer');
    assert.deepStrictEqual(seg.tag(c.text, { index }), c.tokens.map((t) => ({ word: t[1], tag: t[2] })), 'tag');
    assert.deepStrictEqual(seg.extract(c.text, 3).map((k) => k.keyword), c.tops, 'extract');
    if (index) assert.deepStrictEqual(seg.cutForSearch(c.text), words, 'cutForSearch');
    assert.deepStrictEqual(await seg.cutAsync(c.text, { index }), words, 'cutAsync');
    assert.deepStrictEqual(asRows(c.text, await seg.tokenizeAsync(c.text, { index })), c.tokens, 'tokenizeAsync');
    assert.deepStrictEqual((await seg.extractAsync(c.text, 3)).map((k) => k.keyword), c.tops, 'extractAsync');
    // A fork has the words its source had.
    const f = seg.fork();
    assert.deepStrictEqual(f.cut(c.text, { index }), words, 'fork');
    f.close();
    seg.close();
  });
}

test('per-call switches match the Segmenter built with them', () => {
  const byName = Object.fromEntries(doc.cases.map((c) => [c.name, c]));
  const seg = new Segmenter({ dict: dictPath, rules: false });
  for (const [name, opts] of [['web_on', { web: true }], ['new_words_on', { newWords: true }]]) {
    const c = byName[name];
    assert.deepStrictEqual(seg.cut(c.text, opts), c.tokens.map((t) => t[1]), name);
  }
  // ... and put the Segmenter's own setting back afterwards.
  const off = byName.web_off;
  assert.deepStrictEqual(seg.cut(off.text), off.tokens.map((t) => t[1]));
  seg.close();
});
