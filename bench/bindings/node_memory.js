// SPDX-License-Identifier: MIT
// Memory of 8 processes that each load a segmenter and cut a text, per
// system: the sum of their proportional set sizes (Pss, which splits pages
// shared between processes, such as a mapped dictionary, among them) and
// of their resident sets (Rss), read from /proc while all 8 are alive.
//
//   node bench/bindings/node_memory.js PEERS_DIR TEXT [N]
//
// Prints one tab-separated line per system: name, processes, Pss MB sum,
// Rss MB sum; the first, node alone, splits the text into characters.
'use strict';
const fs = require('fs');
const path = require('path');
const { fork } = require('child_process');

const [peers, text, nArg] = process.argv.slice(2);
const N = Number(nArg) || 8;
const SYSTEMS = ['node alone (no segmenter)', 'tavu', '@node-rs/jieba', 'nodejieba'];

if (process.env.TAVU_MEMORY_CHILD) {
  const name = process.env.TAVU_MEMORY_CHILD;
  const req = (m) => require(require.resolve(m, { paths: [peers] }));
  const data = fs.readFileSync(text, 'utf8');
  let cut;
  if (name.startsWith('node alone')) {
    cut = (l) => l.split('');
  } else if (name === 'tavu') {
    const seg = new (require(path.join(__dirname, '..', '..', 'bindings', 'node')).Segmenter)();
    cut = (l) => seg.cut(l);
  } else if (name === '@node-rs/jieba') {
    const { Jieba } = req('@node-rs/jieba');
    const j = Jieba.withDict(req('@node-rs/jieba/dict').dict);
    cut = (l) => j.cut(l, true);
  } else {
    const nj = req('nodejieba');
    nj.load();
    cut = (l) => nj.cut(l, true);
  }
  let n = 0;
  for (const l of data.split('\n')) n += cut(l).length;
  process.send({ tokens: n });
  process.on('message', () => process.exit(0));
} else {
  const kb = (pid, field) => {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : NaN;
  };
  (async () => {
    for (const name of SYSTEMS) {
      const kids = [];
      // One after another, so that the first one to load the default data
      // writes whatever cache the others then share, as programs started
      // later would.
      for (let i = 0; i < N; ++i) {
        const k = fork(__filename, [peers, text, String(N)], { env: { ...process.env, TAVU_MEMORY_CHILD: name } });
        await new Promise((resolve, reject) => { k.once('message', resolve); k.once('exit', (c) => reject(new Error(`${name} exited ${c}`))); });
        kids.push(k);
      }
      let pss = 0;
      let rss = 0;
      for (const k of kids) {
        pss += kb(k.pid, 'Pss');
        rss += kb(k.pid, 'Rss');
      }
      console.log([name, N, (pss / 1024).toFixed(0), (rss / 1024).toFixed(0)].join('\t'));
      for (const k of kids) {
        k.removeAllListeners('exit');
        k.send('exit');
      }
      await Promise.all(kids.map((k) => new Promise((r) => (k.exitCode !== null ? r() : k.once('exit', r)))));
    }
  })().catch((e) => { console.error(e.message); process.exit(1); });
}
