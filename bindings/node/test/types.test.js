// SPDX-License-Identifier: MIT
// index.d.ts checked by the TypeScript compiler (the devDependency; npm ci).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { spawnSync } = require('child_process');

test('the TypeScript declarations compile with what they must take and refuse', () => {
  const tsc = path.join(__dirname, '..', 'node_modules', 'typescript', 'bin', 'tsc');
  const r = spawnSync(process.execPath, [tsc, '--noEmit', '--strict', '--lib', 'es2020', '--esModuleInterop',
    '--module', 'commonjs', '--target', 'es2020', path.join(__dirname, 'types-check.ts')], { encoding: 'utf8' });
  assert.ifError(r.error);
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
});
