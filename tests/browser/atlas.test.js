// The atlas page in a real browser: duzazida-level atlas writes a page of a
// level file of more than one page; chromium opens it from disk (file://)
// and from a static web server, with scripts disabled, and every image of
// the first page must load and every link of it must lead to a picture or
// to another page of the atlas.
//
// Usage: node atlas.test.js DUZAZIDA_LEVEL SAMPLE_LEVELS
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

// The browser driver is a pinned npm package of this folder; without it
// the test cannot start, and says how to get it.
let launchBrowser;
try {
  ({ launchBrowser } = require('./browser'));
} catch (error) {
  if (error.code !== 'MODULE_NOT_FOUND') throw error;
  const missing = (/'([^']+)'/.exec(error.message) || [])[1] || 'a package';
  console.error(`atlas.test.js: ${missing}, an npm package of tests/browser, is not installed; ` +
    'scripts/browser-deps.sh installs the pinned packages');
  process.exit(1);
}

const [tool, samples] = process.argv.slice(2);
if (!tool || !samples) {
  console.error('usage: node atlas.test.js DUZAZIDA_LEVEL SAMPLE_LEVELS');
  process.exit(2);
}

// Serves the files of a folder, nothing outside it.
function serve(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      response.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Checks the first page at url: every image loaded, every link leads to a
// picture (decoded by the browser) or to a page with levels on it.
async function checkFirstPage(context, scripted, url) {
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load' });
  const images = await page.$$eval('img', (all) => all.map((image) => ({
    src: image.currentSrc, complete: image.complete, width: image.naturalWidth, height: image.naturalHeight,
    shownWidth: image.clientWidth, shownHeight: image.clientHeight,
  })));
  assert.ok(images.length > 0 && images.length <= 300, `${images.length} images on the first page`);
  // Each thumbnail is made at the size the page shows it, half the
  // playfield's 576x368, so the browser does not scale it.
  for (const image of images) {
    assert.ok(image.complete && image.width === 288 && image.height === 184,
      `thumbnail ${image.src} did not load as a 288x184 playfield: ${JSON.stringify(image)}`);
    assert.ok(image.shownWidth === image.width && image.shownHeight === image.height,
      `thumbnail ${image.src} is not shown at its own size: ${JSON.stringify(image)}`);
  }
  const links = await page.$$eval('a[href]', (all) => [...new Set(all.map((link) => link.href))]);
  // The tile chart beside the pages, which every page links to; the other
  // pictures are full screens of levels.
  const chartLinks = links.filter((link) => link.endsWith('/tiles.png'));
  assert.strictEqual(chartLinks.length, 1, 'one link to the tile chart');
  const pictureLinks = links.filter((link) => link.endsWith('.png') && !chartLinks.includes(link));
  const pageLinks = links.filter((link) => link.endsWith('.html'));
  assert.deepStrictEqual(links.filter((link) => !pictureLinks.includes(link) && !pageLinks.includes(link) &&
    !chartLinks.includes(link)), [],
    'links that lead neither to a picture nor to a page');
  // The pictures decoded by the browser, all at once, in a page of the same
  // origin that may run the checking script.
  const checker = await scripted.newPage();
  await checker.goto(url, { waitUntil: 'load' });
  const sizes = await checker.evaluate((sources) => Promise.all(sources.map((source) => {
    const image = new Image();
    image.src = source;
    return image.decode().then(() => [image.naturalWidth, image.naturalHeight], () => [source, 'failed']);
  })), pictureLinks);
  sizes.forEach((size, i) => assert.deepStrictEqual(size, [720, 400], `${pictureLinks[i]} is no full-screen picture`));
  const chart = await checker.evaluate((source) => {
    const image = new Image();
    image.src = source;
    return image.decode().then(() => [image.naturalWidth, image.naturalHeight], () => 'failed');
  }, chartLinks[0]);
  assert.deepStrictEqual(chart, [128 * 9, 22 * 16], 'the tile chart: 16 codes of 8 cells a row, 22 rows');
  const pictures = sizes.length;
  for (const link of pageLinks) {
    await checker.goto(link, { waitUntil: 'load' });
    const figures = await checker.$$eval('figure img', (all) => all.length);
    assert.ok(figures > 0, `${link} shows no levels`);
  }
  const pages = pageLinks.length;
  assert.strictEqual(pictures, 2 * images.length, 'two full screens a level');
  assert.ok(pages >= 1, 'no links to the other pages');
  await checker.close();
  await page.close();
  return { images: images.length, pictures, pages };
}

async function main() {
  // 8 sample levels 30 times over: 240 levels, two pages.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'duzazida-atlas-'));
  let browser;
  let server;
  try {
    const levels = path.join(folder, 'many.lvl');
    const sampleBytes = fs.readFileSync(samples);
    fs.writeFileSync(levels, Buffer.concat(Array(30).fill(sampleBytes)));
    const atlas = path.join(folder, 'atlas');
    execFileSync(tool, ['atlas', levels, '-o', atlas], { stdio: ['ignore', 'inherit', 'inherit'] });

    browser = await launchBrowser();
    // The page must work without any script.
    const context = await browser.newContext({ javaScriptEnabled: false });
    const scripted = await browser.newContext();
    const fromDisk = await checkFirstPage(context, scripted, 'file://' + path.join(atlas, 'index.html'));
    server = await serve(atlas);
    const fromServer = await checkFirstPage(context, scripted, `http://127.0.0.1:${server.address().port}/`);
    assert.deepStrictEqual(fromServer, fromDisk);
    console.log(`atlas: ${fromDisk.images} thumbnails, ${fromDisk.pictures} full screens and ` +
      `${fromDisk.pages} page links checked, from file:// and http://`);

    // Go to level N: the page that holds it, the level marked.
    const going = await scripted.newPage();
    await going.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
    await going.fill('#go-level', '230');
    await going.press('#go-level', 'Enter');
    await going.waitForURL(/page-002\.html#level-230$/);
    assert.strictEqual(await going.evaluate(() => document.querySelector(':target').id), 'level-230');
    await going.fill('#go-level', '7');
    await going.click('.go button');
    await going.waitForURL(/index\.html#level-7$/);
    await going.close();

    // A phone held upright: the thumbnails in the width, and every link
    // big enough for a finger.
    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
      hasTouch: true, isMobile: true });
    const small = await phone.newPage();
    await small.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
    const layout = await small.evaluate(() => ({
      width: document.documentElement.clientWidth,
      thumbnails: Array.from(document.querySelectorAll('figure img')).map((image) => image.getBoundingClientRect().right),
      tooSmall: Array.from(document.querySelectorAll('a, input, button'))
        .filter((element) => element.getClientRects().length > 0)
        .map((element) => element.getBoundingClientRect())
        .filter((box) => box.width < 44 || box.height < 44).length,
      links: document.querySelectorAll('a').length,
    }));
    assert.ok(layout.thumbnails.every((right) => right <= layout.width), `thumbnails past the width ${layout.width}`);
    assert.strictEqual(layout.tooSmall, 0, `${layout.tooSmall} of ${layout.links} controls are under 44 x 44`);
    await phone.close();
  } finally {
    if (browser) await browser.close();
    if (server) server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
