// SPDX-License-Identifier: MIT
// The README's Node.js example runs as printed, with require('tavu')
// finding this package.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

test('the README example runs', () => {
  const readme = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'README.md'), 'utf8');
  const m = /<!-- example: node -->\n```js\n([\s\S]*?)```\n<!-- \/example -->/.exec(readme);
  assert.ok(m, 'README.md has the Node.js example');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavu-readme-'));
  fs.symlinkSync(path.join(__dirname, '..'), path.join(work, 'tavu'));
  const r = spawnSync(process.execPath, ['-e', m[1]], {
    encoding: 'utf8', cwd: work, env: { ...process.env, NODE_PATH: work },
  });
  fs.rmSync(work, { recursive: true, force: true });
  assert.strictEqual(r.status, 0, r.stderr);
  const lines = r.stdout.split('\n');
  assert.strictEqual(lines[0], "[ '我们', '在', '北京', '学习', '自然语言', '处理', '。' ]");
  assert.ok(r.stdout.includes('😀/ej@0 研究/vn@2 生命/vn@4 的/uj@6 起源/n@7'), r.stdout);
});
