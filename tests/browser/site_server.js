// A static web server on 127.0.0.1 for the browser tests and benchmark:
// the built site at /, and extra files (fixtures) by exact path.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// A path's %HH escapes as bytes, so that any file name can be served
// (one that is not UTF-8 among them).
function pathBytes(pathname) {
  const bytes = [];
  for (let i = 0; i < pathname.length; i++) {
    if (pathname[i] === '%' && /^[0-9a-fA-F]{2}$/.test(pathname.substr(i + 1, 2))) {
      bytes.push(parseInt(pathname.substr(i + 1, 2), 16));
      i += 2;
    } else {
      bytes.push(...Buffer.from(pathname[i]));
    }
  }
  return Buffer.from(bytes);
}

// A Buffer's bytes as the request asks: whole, or the one range of a
// Range header (206), as a server that offers ranges answers.
function sendBytes(request, response, bytes) {
  const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range || '');
  if (!range) {
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Accept-Ranges': 'bytes' });
    response.end(bytes);
    return;
  }
  const start = Number(range[1]);
  const end = Math.min(range[2] === '' ? bytes.length - 1 : Number(range[2]), bytes.length - 1);
  if (start >= bytes.length || end < start) {
    response.writeHead(416, { 'Content-Range': `bytes */${bytes.length}` });
    response.end();
    return;
  }
  response.writeHead(206, { 'Content-Type': 'application/octet-stream',
    'Content-Range': `bytes ${start}-${end}/${bytes.length}` });
  response.end(bytes.subarray(start, end + 1));
}

// extra: { '/fixtures/a.lvl': Buffer, or a function (request, response)
// that answers }. Resolves to { url, missing, close() }: missing lists the
// paths asked for that the site does not have, in order.
function serveSite(root, extra = {}) {
  const base = path.resolve(root);
  const missing = [];
  const server = http.createServer((request, response) => {
    const raw = pathBytes(new URL(request.url, 'http://127.0.0.1').pathname);
    const pathname = raw.toString('latin1');
    if (Object.prototype.hasOwnProperty.call(extra, pathname)) {
      if (typeof extra[pathname] === 'function') extra[pathname](request, response);
      else sendBytes(request, response, extra[pathname]);
      return;
    }
    if (pathname.split('/').includes('..')) {
      response.writeHead(403);
      response.end();
      return;
    }
    const relative = pathname.endsWith('/') ? pathname + 'index.html' : pathname;
    const file = Buffer.concat([Buffer.from(base), Buffer.from(relative, 'latin1')]);
    fs.readFile(file, (error, data) => {
      if (error) {
        missing.push(pathname);
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': TYPES[path.extname(relative)] || 'application/octet-stream' });
      response.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        missing,
        // Without waiting for the browser's idle keep-alive connections.
        close: () => new Promise((done) => {
          server.close(done);
          server.closeAllConnections();
        }),
      });
    });
  });
}

module.exports = { serveSite, sendBytes };
