// SPDX-License-Identifier: MIT
// The Segmenter's interface beyond the shared cases: errors, charsets,
// forks and words, the thread pool, the default data.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const tavu = require('..');
const { Segmenter } = tavu;

const top = path.join(__dirname, '..', '..', '..');
const dictPath = path.join(top, 'tests', 'data', 'bindings', 'dict.txt');
const fixture = () => new Segmenter({ dict: dictPath, rules: false });

function tmpDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tavu-node-test-'));
}

test('bad arguments are errors that say what is wrong', () => {
  const seg = fixture();
  const cases = [
    [() => new Segmenter({ dict: dictPath, rules: false, charst: 'utf8' }), TypeError, /unknown option "charst"/],
    [() => new Segmenter({ dict: dictPath, rules: false, charset: 'utf_8' }), RangeError, /unknown charset "utf_8"/],
    [() => new Segmenter({ dict: '/nonexistent/dict.xdb' }), Error, /ENOENT/],
    [() => new Segmenter({ dict: os.tmpdir() }), Error, /not a regular file/],
    [() => new Segmenter({ dict: dictPath, rules: '/nonexistent/rules.ini' }), Error, /ENOENT/],
    [() => new Segmenter({ dict: dictPath, web: 'yes' }), TypeError, /web must be a boolean/],
    [() => seg.cut(42), TypeError, /must be a string, a Buffer/],
    [() => seg.cut(new Uint16Array(2)), TypeError, /must be a string, a Buffer/],
    [() => seg.cut('x', { idnex: true }), TypeError, /unknown option "idnex"/],
    [() => seg.tokenize('x', { mode: 'full' }), RangeError, /mode must be/],
    [() => seg.extract('x', -1), RangeError, /topN/],
    [() => seg.extract('x', 3, ['n', '~v']), TypeError, /bad attribute code/],
    [() => seg.addWord('词', { tf: NaN }), RangeError, /finite/],
    [() => seg.addWord('词', { weight: 1 }), TypeError, /unknown option "weight"/],
    [() => seg.addWord('', 5), RangeError, /1 to 240 bytes/],
    [() => seg.addWord('长'.repeat(81), 5), RangeError, /1 to 240 bytes/],
    [() => seg.delWord(null), TypeError, /string or a Buffer/],
    [() => seg.loadDict(Buffer.from('好 词 多 余\n')), SyntaxError, /line 1/],
    [() => seg.loadDict(Buffer.from([0xff, 0xfe])), TypeError, /not valid|encoded/i],
  ];
  for (const [fn, type, pattern] of cases) assert.throws(fn, (e) => e instanceof type && pattern.test(e.message), String(fn));
  seg.close();
});

test('a rule file that the library cannot read is an error, not "no rules"', () => {
  const d = tmpDir();
  const bad = path.join(d, 'rules.ini');
  fs.writeFileSync(bad, '');
  fs.chmodSync(bad, 0o000);
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  if (!asRoot) assert.throws(() => new Segmenter({ dict: dictPath, rules: bad }), /EACCES/);
  const rules = path.join(top, 'data', 'rules-utf8.ini');
  const seg = new Segmenter({ dict: dictPath, rules });
  assert.ok(seg.ruleCount > 0);
  assert.strictEqual(fixture().ruleCount, -1);
  seg.close();
});

test('a closed Segmenter throws; closing twice and the collector free nothing twice', async () => {
  const seg = fixture();
  const pending = seg.cutAsync('我们在北京学习');
  seg.close();
  seg.close();
  assert.deepStrictEqual(await pending, ['我们', '在', '北京', '学习'], 'the fork goes on');
  assert.throws(() => seg.cut('北京'), (e) => e.code === 'ERR_TAVU_CLOSED');
  await assert.rejects(seg.cutAsync('北京'), (e) => e.code === 'ERR_TAVU_CLOSED');
  assert.throws(() => seg.fork(), (e) => e.code === 'ERR_TAVU_CLOSED');
  for (let i = 0; i < 200; ++i) fixture().fork();  // left to the collector
  if (global.gc) global.gc();
});

test('user words: added, deleted, per fork, from a jieba user dictionary', () => {
  const seg = fixture();
  assert.deepStrictEqual(seg.cut('去小红书'), ['去', '小', '红', '书']);
  const before = seg.fork();
  seg.addWord('小红书', 1000, 'nz');
  assert.deepStrictEqual(seg.tag('去小红书'), [{ word: '去', tag: 'v' }, { word: '小红书', tag: 'nz' }]);
  assert.deepStrictEqual(before.cut('去小红书'), ['去', '小', '红', '书'], 'a fork made before keeps its words');
  const after = seg.fork();
  seg.delWord('小红书');
  assert.deepStrictEqual(seg.cut('去小红书'), ['去', '小', '红', '书']);
  assert.deepStrictEqual(after.cut('去小红书'), ['去', '小红书'], 'a fork made after has the word');
  assert.strictEqual(seg.findWord('小红书'), null);
  assert.strictEqual(after.findWord('小红书').tag, 'nz');
  seg.loadDict(Buffer.from('小红书 500 nz\n杭研\n'));
  assert.deepStrictEqual(seg.tag('小红书杭研'), [{ word: '小红书', tag: 'nz' }, { word: '杭研', tag: '@' }]);
  for (const s of [seg, before, after]) s.close();
});

test('a gbk Segmenter takes Buffers and gives words as strings, offsets in bytes', () => {
  const d = tmpDir();
  const gbkDict = path.join(d, 'dict.txt');
  // 北京 3 9 ns / 大学 3 9 n / 学生 3 9 n, in GBK.
  fs.writeFileSync(gbkDict, Buffer.concat([
    Buffer.from('b1b1bea9', 'hex'), Buffer.from(' 3 9 ns\n'),
    Buffer.from('b4f3d1a7', 'hex'), Buffer.from(' 3 9 n\n'),
    Buffer.from('d1a7c9fa', 'hex'), Buffer.from(' 1 9 n\n'),
  ]));
  const seg = new Segmenter({ charset: 'gbk', dict: gbkDict, rules: false });
  const text = Buffer.from('b1b1bea9b4f3d1a7c9fa', 'hex');  // 北京大学生
  assert.deepStrictEqual(seg.tokenize(text).map((t) => [t.word, t.start, t.end, t.tag]),
    [['北京', 0, 4, 'ns'], ['大学', 4, 8, 'n'], ['生', 8, 10, 'un']]);
  assert.deepStrictEqual(seg.cut(text), ['北京', '大学', '生']);
  assert.deepStrictEqual(seg.extract(text, 1).map((k) => k.keyword), ['北京']);
  assert.throws(() => seg.cut('北京'), /takes Buffers/);
  seg.close();
});

test('offsets count UTF-16 units across astral characters and lone surrogates', () => {
  const seg = new Segmenter({ dict: dictPath, rules: false, web: true });
  for (const text of ['😀北京𠀀学习', '\ud800北京', 'a\udc00 北京']) {
    for (const t of seg.tokenize(text)) assert.strictEqual(text.slice(t.start, t.end).length, t.end - t.start);
    const words = seg.tokenize(text).filter((t) => t.word === '北京');
    assert.strictEqual(words.length, 1, text);
    assert.strictEqual(text.slice(words[0].start, words[0].end), '北京');
  }
  seg.close();
});

test('async calls run in parallel on forks and agree with the sync calls', async () => {
  const seg = fixture();
  const texts = [];
  for (let i = 0; i < 64; ++i) texts.push('我们在北京学习自然语言处理。研究生命的起源，'.repeat(1 + (i % 7)) + i);
  const want = texts.map((t) => seg.cut(t));
  const got = await Promise.all(texts.map((t) => seg.cutAsync(t)));
  assert.deepStrictEqual(got, want);
  const tags = await Promise.all(texts.map((t) => seg.tagAsync(t)));
  assert.deepStrictEqual(tags, texts.map((t) => seg.tag(t)));
  // The Buffer is copied when the call starts.
  const buf = Buffer.from('北京学习');
  const p = seg.cutAsync(buf);
  buf.fill(0x20);
  assert.deepStrictEqual(await p, ['北京', '学习']);
  seg.close();
});

test('the default Segmenter cuts as the tavu command does', (t) => {
  const tool = path.join(top, 'build', 'tools', 'tavu');
  const sample = path.join(top, 'data', 'sample-utf8.txt');
  assert.ok(fs.existsSync(tool), `${tool} is built`);
  const out = spawnSync(tool, ['--quiet', sample], { encoding: 'utf8' });
  assert.strictEqual(out.status, 0, out.stderr);
  const lines = fs.readFileSync(sample, 'utf8').split('\n').filter(Boolean);
  const want = out.stdout.split('\n').filter(Boolean);
  assert.deepStrictEqual(lines.map((l) => tavu.cut(l).join(' ')), want);
  assert.ok(tavu.cutForSearch('上海市浦东新区').includes('浦东新区'));
  assert.deepStrictEqual(tavu.extract(lines.join('\n'), 2).length, 2);
});

test('the library\'s status: its reason in errors, what a load passed over as warnings', async () => {
  const d = tmpDir();
  const notXdb = path.join(d, 'dict.xdb');
  fs.writeFileSync(notXdb, 'not a dictionary\n');
  assert.throws(() => new Segmenter({ dict: notXdb, rules: false }),
    (e) => e.code === 'ERR_TAVU_DICT' && /cannot load the dictionary .*dict\.xdb: .*XDB/.test(e.message) && e.status > 0);
  const noRules = path.join(d, 'none.ini');
  fs.writeFileSync(noRules, '; nothing but a comment\n');
  assert.throws(() => new Segmenter({ dict: dictPath, rules: noRules }),
    (e) => e.code === 'ERR_TAVU_RULES' && e.message.includes('none.ini'));
  const typo = path.join(d, 'typo.ini');
  fs.writeFileSync(typo, fs.readFileSync(path.join(top, 'data', 'rules-utf8.ini'), 'utf8') + '\n:tff = on\n');
  const warnings = [];
  const onWarning = (w) => { if (w.name === 'TavuWarning') warnings.push(w); };
  process.on('warning', onWarning);
  const seg = new Segmenter({ dict: dictPath, rules: typo });
  await new Promise((r) => setImmediate(r));
  process.off('warning', onWarning);
  assert.strictEqual(warnings.length, 1, 'one warning for the skipped line');
  assert.match(warnings[0].message, /typo\.ini/);
  assert.match(warnings[0].code, /^TAVU_STATUS_1\d\d$/);
  assert.ok(seg.ruleCount > 0, 'the rules that are rules are kept');
  seg.close();
});

test('a text of more tokens than the scratch arrays hold, sync and async, string and Buffer', async () => {
  const seg = fixture();
  const text = '我们在北京学习自然语言处理。😀研究生命的起源，'.repeat(800);
  // What the tavu command gives for the same text and word list.
  const tool = path.join(top, 'build', 'tools', 'tavu');
  const out = spawnSync(tool, ['-d', dictPath, '--no-rules', '--quiet', '-f', 'json'], { input: text, encoding: 'utf8' });
  assert.strictEqual(out.status, 0, out.stderr);
  const want = out.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  assert.ok(want.length > 4096 * 2, 'more tokens than the scratch arrays hold');
  const toks = seg.tokenize(text);
  const bytes = Buffer.from(text);
  assert.deepStrictEqual(toks.map((t) => [Buffer.byteLength(text.slice(0, t.start)), t.word, t.tag]),
    want.map((t) => [t.offset, t.text, t.attr]));
  assert.deepStrictEqual(seg.tokenize(bytes).map((t) => [t.start, t.word, t.tag]), want.map((t) => [t.offset, t.text, t.attr]));
  const words = want.map((t) => t.text);
  assert.deepStrictEqual(seg.cut(text), words);
  assert.deepStrictEqual(await seg.cutAsync(text), words);
  assert.deepStrictEqual(seg.cut(bytes), words);
  // A short text after the long one uses the scratch again.
  assert.deepStrictEqual(seg.cut('研究生命的起源'), ['研究', '生命', '的', '起源']);
  seg.close();
});

test('the addon loads in worker threads, a Segmenter each', async () => {
  const { Worker } = require('worker_threads');
  const code = `const { parentPort, workerData } = require('worker_threads');
    const { Segmenter } = require(workerData.pkg);
    const seg = new Segmenter({ dict: workerData.dict, rules: false });
    parentPort.postMessage(seg.cut('我们在北京学习'));
    seg.close();`;
  const runs = Array.from({ length: 4 }, () => new Promise((resolve, reject) => {
    const w = new Worker(code, { eval: true, workerData: { pkg: path.join(__dirname, '..'), dict: dictPath } });
    w.once('message', resolve);
    w.once('error', reject);
  }));
  for (const words of await Promise.all(runs)) assert.deepStrictEqual(words, ['我们', '在', '北京', '学习']);
});

test('withDict: a jieba dictionary\'s contents as the dictionary, as @node-rs/jieba takes it', () => {
  const seg = Segmenter.withDict(Buffer.from('我们 5000 r\n北京 3000 ns\n学习 2000 v\n北京大学 800 nt\n'), { rules: false });
  assert.deepStrictEqual(seg.tag('我们在北京大学学习'),
    [{ word: '我们', tag: 'r' }, { word: '在', tag: 'un' }, { word: '北京大学', tag: 'nt' }, { word: '学习', tag: 'v' }]);
  seg.close();
  assert.throws(() => Segmenter.withDict('dict.txt'), TypeError);
});
