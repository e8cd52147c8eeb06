// SPDX-License-Identifier: MIT
// Tokens per second of the Node.js package against its peers, in one run,
// interleaved: each round runs every system once over the whole text, the
// fastest round counts.
//
//   node bench/bindings/node_bench.js PEERS_DIR ROUNDS TEXT...
//
// PEERS_DIR holds node_modules with @node-rs/jieba and nodejieba
// (bench/bindings/run.sh installs them there); Intl.Segmenter (the ICU in
// node) runs too. Each TEXT is cut line by line, as a program cuts
// documents. Prints one tab-separated line per system: name, tokens,
// bytes, best seconds, tokens/s, MB/s.
'use strict';
const fs = require('fs');
const path = require('path');

const [peers, roundsArg, ...files] = process.argv.slice(2);
const rounds = Number(roundsArg) || 3;
const req = (name) => require(require.resolve(name, { paths: [peers] }));

const lines = [];
let bytes = 0;
for (const f of files) {
  const data = fs.readFileSync(f, 'utf8');
  bytes += Buffer.byteLength(data);
  for (const l of data.split('\n')) if (l.length) lines.push(l);
}

function systems() {
  const out = [];
  const tavu = require(path.join(__dirname, '..', '..', 'bindings', 'node'));
  const seg = new tavu.Segmenter();
  out.push(['tavu cut', (l) => seg.cut(l).length]);
  out.push(['tavu tokenize', (l) => seg.tokenize(l).length]);
  const { Jieba } = req('@node-rs/jieba');
  const jiebaDict = req('@node-rs/jieba/dict').dict;
  const rs = Jieba.withDict(jiebaDict);
  out.push(['@node-rs/jieba cut', (l) => rs.cut(l, true).length]);
  out.push(['@node-rs/jieba cut (no HMM)', (l) => rs.cut(l, false).length]);
  const nj = req('nodejieba');
  nj.load();
  out.push(['nodejieba cut', (l) => nj.cut(l, true).length]);
  const icu = new Intl.Segmenter('zh', { granularity: 'word' });
  out.push(['ICU Intl.Segmenter', (l) => {
    let n = 0;
    for (const s of icu.segment(l)) if (s.isWordLike || s.segment.trim()) ++n;
    return n;
  }]);
  return out;
}

const sys = systems();
const best = new Map();
const tokens = new Map();
for (let r = 0; r < rounds; ++r) {
  for (const [name, cut] of sys) {
    const t0 = process.hrtime.bigint();
    let n = 0;
    for (const l of lines) n += cut(l);
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    tokens.set(name, n);
    if (!best.has(name) || s < best.get(name)) best.set(name, s);
  }
}
for (const [name] of sys) {
  const s = best.get(name);
  const n = tokens.get(name);
  console.log([name, n, bytes, s.toFixed(3), Math.round(n / s), (bytes / s / 1e6).toFixed(2)].join('\t'));
}
