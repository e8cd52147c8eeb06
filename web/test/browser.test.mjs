// SPDX-License-Identifier: MIT
// The playground in the system's Chromium (headless, driven by
// puppeteer-core; no browser is downloaded): the page loads, a sentence
// typed into it comes out as the C library segments it with the same
// dictionary and rules, the switches switch, and the WebAssembly module
// gives the shared table of cases byte for byte. The screenshot is left in
// web/test-output/playground.png.
import test from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.join(here, '..');
const top = path.join(web, '..');
const dist = path.join(web, 'dist');
const tool = path.join(process.env.TAVU_BUILD || path.join(top, 'build'), 'tools', 'tavu');
const output = path.join(web, 'test-output');

// The browser: CHROMIUM, else chromium or chromium-browser on PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch { /* next */ }
    }
  }
  throw new Error('no chromium on PATH (Debian: apt-get install chromium) and CHROMIUM not set');
}

// What the tavu command gives for text with the playground's data.
function cliTokens(text, args = []) {
  const out = execFileSync(tool, ['-d', path.join(dist, 'dict-compact.xdb'), '-r', path.join(dist, 'rules-utf8.ini'),
    '-f', 'json', '--quiet', ...args], { input: text, encoding: 'utf8' });
  return out.split('\n').filter(Boolean).map((l) => JSON.parse(l))
    .filter((t) => t.text !== '\n').map((t) => `${t.text}/${t.attr}`);
}

let server;
let browser;
let page;
let base;
const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavu-chromium-'));

test.before(async () => {
  for (const f of ['tavu-wasm.mjs', 'tavu-wasm.wasm', 'dict-compact.xdb', 'rules-utf8.ini']) {
    assert.ok(fs.existsSync(path.join(dist, f)), `web/dist/${f} is built (bash web/build.sh)`);
  }
  assert.ok(fs.existsSync(tool), `${tool} is built`);
  server = await serve(web);
  base = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${userDir}`];
  // The sandbox cannot run as root; as any other user it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, userDataDir: userDir });
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 900 });
});

test.after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(userDir, { recursive: true, force: true });
});

async function pageTokens(selector) {
  return page.$$eval(`${selector} .tok`, (els) => els.map((e) => `${e.firstChild.textContent}/${e.dataset.tag}`));
}

test('the page loads and segments a typed sentence as the C library does', async (t) => {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}index.html`);
  await page.waitForSelector('body[data-state="ready"]', { timeout: 30000 });
  const readyMs = await page.evaluate(() => window.tavuReadyMs);
  t.diagnostic(`page ready in ${Math.round(readyMs)} ms`);

  const sentence = '研究生命的起源，访问https://example.com看@tavu_dev的消息😀小红书真好用';
  await page.$eval('#input', (el) => { el.value = ''; });
  await page.type('#input', sentence);
  await page.waitForFunction((n) => document.querySelectorAll('#tokens .tok').length > 0
    && document.getElementById('input').value.length === n, {}, sentence.length);
  assert.deepStrictEqual(await pageTokens('#tokens'), cliTokens(sentence));

  await page.click('#web');  // off
  assert.deepStrictEqual(await pageTokens('#tokens'), cliTokens(sentence, ['--no-web']));
  await page.click('#web');  // on again
  await page.click('#newWords');
  assert.deepStrictEqual(await pageTokens('#tokens'), cliTokens(sentence, ['--new-words']));
  await page.click('#newWords');

  const index = await pageTokens('#index');
  assert.ok(index.length >= (await pageTokens('#tokens')).length);
  const keywords = await page.$$eval('#keywords li', (els) => els.length);
  assert.ok(keywords > 0, 'keywords are listed');
  fs.mkdirSync(output, { recursive: true });
  await page.screenshot({ path: path.join(output, 'playground.png'), fullPage: true });
  assert.deepStrictEqual(errors, []);
});

test('the WebAssembly module gives the shared cases in the browser', async () => {
  const casesFile = path.join(top, 'tests', 'data', 'bindings', 'cases.json');
  const doc = JSON.parse(fs.readFileSync(casesFile, 'utf8'));
  const dict = fs.readFileSync(path.join(path.dirname(casesFile), doc.dict), 'utf8');
  const got = await page.evaluate(async (cases, dictText) => {
    const { createSegmenter } = await import('./tavu.mjs');
    const bytes = new TextEncoder().encode(dictText);
    const out = [];
    for (const c of cases) {
      const o = c.options;
      const seg = await createSegmenter({
        dict: bytes, dictText: true, rules: false, ignore: o.ignore, web: o.web, newWords: o.new_words,
      });
      for (const w of o.words || []) {
        if ('add' in w) seg.addWord(w.add, { tf: w.tf, idf: w.idf, tag: w.attr });
        else seg.delWord(w.del);
      }
      const enc = new TextEncoder();
      const tokens = seg.tokenize(c.text, { index: Boolean(o.index) })
        .map((t) => [enc.encode(c.text.slice(0, t.start)).length, t.word, t.tag]);
      out.push({ name: c.name, tokens, tops: seg.extract(c.text, 3).map((k) => k.keyword) });
      seg.close();
    }
    return out;
  }, doc.cases, dict);
  for (let i = 0; i < doc.cases.length; ++i) {
    const c = doc.cases[i];
    assert.deepStrictEqual(got[i], { name: c.name, tokens: c.tokens, tops: c.tops }, c.name);
  }
});

test('the library\'s reasons and warnings come through', async () => {
  const rules = fs.readFileSync(path.join(dist, 'rules-utf8.ini'), 'utf8');
  const got = await page.evaluate(async (rulesText) => {
    const { createSegmenter } = await import('./tavu.mjs');
    const enc = new TextEncoder();
    const out = {};
    try {
      await createSegmenter({ dict: enc.encode('not a dictionary\n'), rules: false });
    } catch (e) {
      out.dictError = e.message;
    }
    const seg = await createSegmenter({ rules: enc.encode(`${rulesText}\n:tff = on\n`) });
    out.warnings = seg.warnings;
    seg.close();
    return out;
  }, rules);
  assert.match(got.dictError, /^cannot load the dictionary: .*XDB/);
  assert.strictEqual(got.warnings.length, 1);
  assert.match(got.warnings[0], /tff/);
});
