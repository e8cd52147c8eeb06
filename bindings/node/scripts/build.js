#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Builds build/Release/tavu.node with node-gyp against the headers of the
// node that runs this script (never downloading any), linked with the
// static library of a CMake build of libtavu:
//   TAVU_BUILD   the CMake build folder (default: ../../build)
//   TAVU_NODEDIR a node prefix holding include/node (default: this node's)
// Exits non-zero, saying what is missing, when it cannot build.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const here = path.resolve(__dirname, '..');
const tavuBuild = path.resolve(process.env.TAVU_BUILD || path.join(here, '..', '..', 'build'));
const nodedir = path.resolve(process.env.TAVU_NODEDIR || path.join(path.dirname(process.execPath), '..'));

function fail(msg) {
  process.stderr.write(`tavu build: ${msg}\n`);
  process.exit(1);
}

if (!fs.existsSync(path.join(nodedir, 'include', 'node', 'node_api.h'))) {
  fail(`no Node-API headers in ${path.join(nodedir, 'include', 'node')}; ` +
       'install them (Debian: libnode-dev or nodejs) or set TAVU_NODEDIR');
}
if (!fs.existsSync(path.join(tavuBuild, 'libtavu.a'))) {
  fail(`no ${path.join(tavuBuild, 'libtavu.a')}: build libtavu first ` +
       '(tools/run_tests.sh, or cmake -S . -B build && cmake --build build) or set TAVU_BUILD');
}

// npm run gives node-gyp's path; outside npm, the copy npm carries.
const candidates = [
  process.env.npm_config_node_gyp,
  path.join(path.dirname(process.execPath), '..', 'lib', 'node_modules', 'npm',
            'node_modules', 'node-gyp', 'bin', 'node-gyp.js'),
  '/usr/share/nodejs/node-gyp/bin/node-gyp.js',
  '/usr/lib/node_modules/npm/node_modules/node-gyp/bin/node-gyp.js',
].filter(Boolean);
const gyp = candidates.find((p) => fs.existsSync(p));
if (!gyp) fail(`node-gyp not found (looked at ${candidates.join(', ')})`);

const r = spawnSync(process.execPath, [
  gyp, 'rebuild', `--nodedir=${nodedir}`, '--jobs=4', '--',
  `-Dtavu_build=${tavuBuild}`,
], { cwd: here, stdio: 'inherit' });
if (r.error) fail(String(r.error));
process.exit(r.status === null ? 1 : r.status);
