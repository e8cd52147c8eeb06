// SPDX-License-Identifier: MIT
// A static server of one folder for the browser test (and for trying the
// playground: node test/serve.mjs [PORT], then open the printed address).
// GET and HEAD only; paths are resolved inside the folder, never outside.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.json': 'application/json', '.png': 'image/png',
};

export function serve(root, port = 0) {
  const base = fs.realpathSync(root);
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405).end();
      return;
    }
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(base, `.${rel}`);
    let real;
    try {
      real = fs.realpathSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    if (real !== base && !real.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.stat(real, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': TYPES[path.extname(real)] || 'application/octet-stream', 'content-length': st.size });
      if (req.method === 'HEAD') res.end();
      else fs.createReadStream(real).pipe(res);
    });
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = path.dirname(fileURLToPath(import.meta.url));
  const server = await serve(root, Number(process.argv[2] || 8000));
  console.log(`http://127.0.0.1:${server.address().port}/`);
}
