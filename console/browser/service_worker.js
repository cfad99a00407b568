// The page offline: every file of the site, and the samples (or a pack's
// level file), are kept at the first visit; afterwards each is fetched
// afresh while the network answers and taken from what was kept when it
// does not. A range of a kept file is cut from it, as a server would. A
// level file shared to the installed page (its share target) is kept for
// the page to open.
'use strict';
const KEPT = 'duzazida-site';
const SHARED = 'duzazida-shared';
const SITE = ['./', 'index.html', 'page.css', 'pack.js', 'duzazida.js', 'duzazida.wasm', 'screen_layout.js',
  'screen_gestures.js', 'screen_device.js', 'level_source.js', 'readers.js', 'page_tools.js', 'page.js', 'manifest.webmanifest',
  'icon-192.png', 'icon-512.png'];

// A pack's site names its level file in pack.js, written for a page.
function packFile() {
  try {
    self.window = self;
    importScripts('pack.js');
    return self.duzazidaPack ? self.duzazidaPack.file : 'samples.lvl';
  } catch (_) {
    return 'samples.lvl';
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(KEPT).then((cache) => cache.addAll([...SITE, packFile()])).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// The bytes of a Range header's one range of a kept response, as a 206.
async function rangeOf(kept, header) {
  const range = /^bytes=(\d+)-(\d*)$/.exec(header);
  const bytes = new Uint8Array(await kept.arrayBuffer());
  if (!range) return new Response(bytes, { status: 200 });
  const start = Number(range[1]);
  const end = Math.min(range[2] === '' ? bytes.length - 1 : Number(range[2]), bytes.length - 1);
  if (start >= bytes.length || end < start) {
    return new Response(null, { status: 416, headers: { 'Content-Range': `bytes */${bytes.length}` } });
  }
  return new Response(bytes.slice(start, end + 1), { status: 206,
    headers: { 'Content-Range': `bytes ${start}-${end}/${bytes.length}`, 'Content-Type': 'application/octet-stream' } });
}

async function answer(request) {
  const cache = await caches.open(KEPT);
  const range = request.headers.get('Range');
  try {
    const response = await fetch(request);
    // A whole answer of this site is kept for the next time offline.
    if (response.status === 200 && !range && new URL(response.url).origin === self.location.origin) {
      cache.put(request, response.clone());
    }
    return response;
  } catch (error) {
    const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
    if (!kept) throw error;
    return range ? rangeOf(kept, range) : kept;
  }
}

// A shared file: kept under its name, then the page, which opens it.
async function share(request) {
  const form = await request.formData();
  const file = form.get('level');
  if (file && typeof file !== 'string') {
    const cache = await caches.open(SHARED);
    await cache.put('level', new Response(file, { headers: { 'X-Level-Name': encodeURIComponent(file.name) } }));
  }
  return Response.redirect('./?shared-level', 303);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method === 'POST' && new URL(request.url).searchParams.has('shared-level')) {
    event.respondWith(share(request));
  } else if (request.method === 'GET' && new URL(request.url).origin === self.location.origin) {
    event.respondWith(answer(request));
  }
});
