#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Before npm pack: puts what the package carries beside index.js, so that
// it works wherever it is installed: the default UTF-8 data of the CMake
// build (TAVU_BUILD, default ../../build) in data/, and the licence. The
// addon must have been built (npm run build).
'use strict';
const fs = require('fs');
const path = require('path');

const here = path.resolve(__dirname, '..');
const tavuBuild = path.resolve(process.env.TAVU_BUILD || path.join(here, '..', '..', 'build'));

function fail(msg) {
  process.stderr.write(`tavu prepack: ${msg}\n`);
  process.exit(1);
}

const addon = path.join(here, 'build', 'Release', 'tavu.node');
if (!fs.existsSync(addon)) fail(`no ${addon}: run npm run build first`);
fs.mkdirSync(path.join(here, 'data'), { recursive: true });
for (const name of ['dict-utf8.xdb', 'rules-utf8.ini']) {
  const from = path.join(tavuBuild, 'data', name);
  if (!fs.existsSync(from)) fail(`no ${from}: build libtavu's data first`);
  fs.copyFileSync(from, path.join(here, 'data', name));
}
fs.copyFileSync(path.join(here, '..', '..', 'LICENSE'), path.join(here, 'LICENSE'));
