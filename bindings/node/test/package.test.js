// SPDX-License-Identifier: MIT
// npm pack gives a package that installs into a fresh folder with nothing
// fetched and works from any folder, with the addon and the default data
// it carries.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const here = path.join(__dirname, '..');

function run(cmd, args, opts) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', ...opts });
  assert.strictEqual(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}${r.error || ''}`);
  return r.stdout;
}

test('npm pack, install into a fresh folder, use from another folder', { timeout: 240000 }, () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavu-pack-'));
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const env = { ...process.env, npm_config_cache: path.join(work, 'npm-cache'), npm_config_update_notifier: 'false' };
  delete env.TAVU_DATA;
  const packed = JSON.parse(run(npm, ['pack', '--json', '--pack-destination', work], { cwd: here, env }));
  const files = packed[0].files.map((f) => f.path).sort();
  for (const f of ['build/Release/tavu.node', 'data/dict-utf8.xdb', 'data/rules-utf8.ini', 'index.d.ts', 'index.js', 'package.json', 'LICENSE']) {
    assert.ok(files.includes(f), `the package carries ${f} (${files.join(', ')})`);
  }
  assert.ok(!files.includes('binding.gyp'), 'no binding.gyp: installing builds nothing');
  const app = path.join(work, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), '{"name": "app", "version": "1.0.0", "private": true}\n');
  run(npm, ['install', '--offline', '--no-audit', '--no-fund', path.join(work, packed[0].filename)], { cwd: app, env });
  const elsewhere = path.join(work, 'elsewhere');
  fs.mkdirSync(elsewhere);
  const script = `const t = require(${JSON.stringify(path.join(app, 'node_modules', 'tavu'))});
    process.stdout.write(JSON.stringify([t.cut('我们在北京学习自然语言处理'), new t.Segmenter().ruleCount > 0]));`;
  const out = JSON.parse(run(process.execPath, ['-e', script], { cwd: elsewhere, env }));
  // The same words as this source tree's package with the build's data.
  assert.deepStrictEqual(out, [require('..').cut('我们在北京学习自然语言处理'), true]);
  fs.rmSync(work, { recursive: true, force: true });
});
