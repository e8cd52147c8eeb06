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
  // A "// " line right after a console.log line is what that line prints.
  const src = m[1].split('\n');
  const printed = r.stdout.split('\n');
  let checked = 0;
  for (let i = 1; i < src.length; ++i) {
    if (src[i].startsWith('// ') && src[i - 1].startsWith('console.log(')) {
      const want = src[i].slice(3).split('   (')[0];
      assert.ok(printed.includes(want), `the example prints ${JSON.stringify(want)}:\n${r.stdout}`);
      ++checked;
    }
  }
  assert.ok(checked >= 2, 'the example says what it prints');
});
