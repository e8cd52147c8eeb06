// SPDX-License-Identifier: MIT
// The WebAssembly build in headless Chromium against its peers in the same
// page and run (jieba-wasm from npm, the browser's ICU through
// Intl.Segmenter), interleaved rounds, the fastest counting; and how soon
// the playground page is ready.
//
//   node bench/bindings/wasm_bench.mjs SCRATCH PEERS_DIR ROUNDS TEXT...
//
// SCRATCH: an empty folder to serve from (web/'s files, the texts and
// jieba-wasm's web build are copied there). Needs web/dist (web/build.sh)
// and web/node_modules (npm ci in web/). Prints tab-separated lines: name,
// tokens, bytes, best seconds, tokens/s, MB/s; then "page ready" lines.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.join(here, '..', '..');
const web = path.join(top, 'web');
const require = createRequire(path.join(web, 'package.json'));
const puppeteer = require('puppeteer-core');
const { serve } = await import(path.join(web, 'serve.mjs'));

const [scratch, peers, roundsArg, ...texts] = process.argv.slice(2);
const rounds = Number(roundsArg) || 3;
fs.mkdirSync(path.join(scratch, 'dist'), { recursive: true });
for (const f of ['index.html', 'playground.mjs', 'style.css', 'tavu.mjs']) fs.copyFileSync(path.join(web, f), path.join(scratch, f));
for (const f of fs.readdirSync(path.join(web, 'dist'))) fs.copyFileSync(path.join(web, 'dist', f), path.join(scratch, 'dist', f));
const jw = path.join(peers, 'node_modules', 'jieba-wasm', 'pkg', 'web');
fs.cpSync(jw, path.join(scratch, 'jieba-wasm'), { recursive: true });
let corpus = '';
for (const t of texts) corpus += fs.readFileSync(t, 'utf8');
fs.writeFileSync(path.join(scratch, 'corpus.txt'), corpus);
fs.writeFileSync(path.join(scratch, 'bench.html'), '<!DOCTYPE html><meta charset="utf-8"><title>bench</title>\n');

const server = await serve(scratch);
const base = `http://127.0.0.1:${server.address().port}/`;
const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavu-bench-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${userDir}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const exe = process.env.CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
const browser = await puppeteer.launch({ executablePath: exe, headless: true, args, userDataDir: userDir });
try {
  const page = await browser.newPage();
  await page.goto(`${base}bench.html`);
  const rows = await page.evaluate(async (rounds) => {
    const { createSegmenter } = await import('./tavu.mjs');
    const jieba = await import('./jieba-wasm/jieba_rs_wasm.js');
    await jieba.default();
    const text = await (await fetch('./corpus.txt')).text();
    const bytes = new TextEncoder().encode(text).length;
    const lines = text.split('\n').filter((l) => l.length);
    const pieces = [];
    for (let i = 0, cur = ''; i < lines.length; ++i) {
      cur += lines[i] + '\n';
      if (cur.length >= 350000 || i + 1 === lines.length) { pieces.push(cur); cur = ''; }
    }
    const seg = await createSegmenter();
    const icu = new Intl.Segmenter('zh', { granularity: 'word' });
    const systems = [
      ['tavu wasm cut, lines', () => lines.reduce((n, l) => n + seg.cut(l).length, 0)],
      ['tavu wasm cut, ~1 MB pieces', () => pieces.reduce((n, p) => n + seg.cut(p).length, 0)],
      ['jieba-wasm cut, lines', () => lines.reduce((n, l) => n + jieba.cut(l, true).length, 0)],
      ['ICU Intl.Segmenter, lines', () => lines.reduce((n, l) => {
        let k = 0;
        for (const s of icu.segment(l)) if (s.isWordLike || s.segment.trim()) ++k;
        return n + k;
      }, 0)],
    ];
    const best = {};
    const tokens = {};
    for (let r = 0; r < rounds; ++r) {
      for (const [name, run] of systems) {
        const t0 = performance.now();
        tokens[name] = run();
        const s = (performance.now() - t0) / 1000;
        if (!(name in best) || s < best[name]) best[name] = s;
      }
    }
    return systems.map(([name]) => [name, tokens[name], bytes, best[name]]);
  }, rounds);
  for (const [name, n, bytes, s] of rows) {
    console.log([name, n, bytes, s.toFixed(3), Math.round(n / s), (bytes / s / 1e6).toFixed(2)].join('\t'));
  }
  // The playground from a fresh page with the cache off, five times.
  const ready = [];
  for (let i = 0; i < 5; ++i) {
    const p = await browser.newPage();
    await p.setCacheEnabled(false);
    await p.goto(`${base}index.html`);
    await p.waitForSelector('body[data-state="ready"]', { timeout: 30000 });
    ready.push(await p.evaluate(() => window.tavuReadyMs));
    await p.close();
  }
  ready.sort((a, b) => a - b);
  console.log(['page ready ms (median, max of 5)', Math.round(ready[2]), Math.round(ready[4])].join('\t'));
} finally {
  await browser.close();
  server.close();
  fs.rmSync(userDir, { recursive: true, force: true });
}
