// A collection's site in chromium and firefox-esr, from disk (file://) and
// from a static server, on a desktop's and a phone's screen: duzazida-level
// atlas writes a site of a few packs (one level shared by all, one pack
// whose name is not UTF-8); the front page shows every pack and links down
// to its pages, which link back; the shared level's entry leads to its
// other places; the search page finds levels by a code, by a character of
// the text form and by a word, and packs by name, with their thumbnails.
//
// Usage: node collection.test.js DUZAZIDA_LEVEL
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launchBrowser, launchFirefox } = require('./browser.js');
const { serveSite } = require('./site_server.js');

const [tool] = process.argv.slice(2);
if (!tool) {
  console.error('usage: node collection.test.js DUZAZIDA_LEVEL');
  process.exit(2);
}

// A level of blanks with a word on row 2 and a shade (178) on row 21
// at column mark, which tells levels apart.
function level(word, mark) {
  const record = Buffer.alloc(2048, 0);
  for (let row = 0; row < 23; row++) record.fill(32, 23 + 78 * row, 23 + 78 * row + 64);
  record.write(word, 23 + 78 + 2, 'latin1');
  record[23 + 78 * 20 + mark] = 178;
  return record;
}

function makeSite() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'duzazida-collection-'));
  const input = path.join(root, 'in');
  fs.mkdirSync(path.join(input, 'sub'), { recursive: true });
  const shared = level('SHARED', 1);
  fs.writeFileSync(path.join(input, 'alpha.lvl'), Buffer.concat([level('ALPHA', 2), shared]));
  // café in Latin-1: a name that is no UTF-8.
  fs.writeFileSync(Buffer.concat([Buffer.from(input + '/caf'), Buffer.from([0xe9]), Buffer.from('.lvl')]),
    Buffer.concat([shared, level('CAFE', 3)]));
  // Level 2 of beta.lvl ends row 2 with GAM and starts row 3 with MA: a
  // row does not run on into the next, so GAMMA is not in it.
  const split = level('BETA', 5);
  split.write('GAM', 23 + 78 + 61, 'latin1');
  split.write('MA', 23 + 2 * 78, 'latin1');
  fs.writeFileSync(path.join(input, 'sub', 'beta.lvl'), Buffer.concat([level('BETA', 4), split, shared]));
  execFileSync(tool, ['atlas', input, '-o', path.join(root, 'site')], { stdio: ['ignore', 'ignore', 'inherit'] });
  return { root, site: path.join(root, 'site') };
}

const DEADLINE = 60000;

async function waitForImages(page) {
  await page.waitForFunction(() => [...document.images].length > 0 &&
    [...document.images].every((image) => image.complete), null, { timeout: DEADLINE, polling: 100 });
  return page.evaluate(() => [...document.images].map((image) => ({
    src: image.currentSrc || image.src, width: image.naturalWidth, height: image.naturalHeight,
  })));
}

function assertThumbnails(images, what) {
  assert.ok(images.length > 0, `${what}: no thumbnails`);
  for (const image of images)
    assert.ok(image.width === 288 && image.height === 184, `${what}: ${image.src} did not load as a thumbnail`);
}

async function search(page, base, by, query) {
  await page.goto(`${base}search.html?by=${by}&q=${encodeURIComponent(query)}`);
  await page.waitForFunction(() => /found|No |cannot|stands/.test(document.getElementById('status').textContent),
    null, { timeout: DEADLINE, polling: 100 });
  const status = await page.evaluate(() => document.getElementById('status').textContent);
  const found = await page.evaluate(() => [...document.querySelectorAll('#results figcaption')]
    .map((caption) => caption.textContent));
  if (found.length) assertThumbnails(await waitForImages(page), `search ${by} ${query}`);
  // Nothing wider than the screen: the form and the results fit a phone.
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `search page ${overflow}px wider than the screen`);
  return { status, found };
}

async function checkSite(page, base, label) {
  // The front page: every pack, its thumbnail, a link down.
  await page.goto(base + 'index.html');
  assertThumbnails(await waitForImages(page), `${label} front page`);
  const packs = await page.evaluate(() => [...document.querySelectorAll('figcaption a.name')]
    .map((link) => ({ name: link.textContent, href: link.href })));
  assert.deepStrictEqual(packs.map((pack) => pack.name), ['alpha.lvl', 'caf\ufffd.lvl', 'sub/beta.lvl'], label);
  const summary = await page.textContent('header p');
  assert.ok(summary.includes('3 levels are the same as another elsewhere'), `${label}: ${summary}`);
  const downloads = await page.evaluate(() => [...document.querySelectorAll('a[download]')].map((link) => link.href));
  assert.ok(downloads.every((href) => /\/(alpha|beta|levels)\.lvl$/.test(href)), `${label}: ${downloads}`);

  // Down to a pack's pages, and back up.
  await page.goto(packs[0].href);
  assertThumbnails(await waitForImages(page), `${label} alpha.lvl`);
  const back = await page.evaluate(() => document.querySelector('nav.collection a').href);
  assert.strictEqual(back, base + 'index.html', `${label}: the way back`);
  // The shared level, level 2 of alpha.lvl, names its two other places.
  const also = await page.evaluate(() => [...document.querySelectorAll('#level-2 .also a')]
    .map((link) => ({ text: link.textContent, href: link.href })));
  assert.deepStrictEqual(also.map((link) => link.text), ['caf\ufffd.lvl level 1', 'sub/beta.lvl level 3'], label);
  await page.goto(also[1].href);
  const target = await page.evaluate(() => {
    const figure = document.getElementById(location.hash.slice(1));
    return figure && figure.querySelector('.also') ? figure.querySelector('.also').textContent : null;
  });
  assert.ok(target && target.includes('alpha.lvl level 2'), `${label}: the shared level's other page: ${target}`);

  // Search: a code, a character of the text form, a word, a pack's name.
  const byCode = await search(page, base, 'codes', '178');
  assert.strictEqual(byCode.found.length, 7, `${label}: by code: ${byCode.status}`);
  const byCharacter = await search(page, base, 'cells', '▓');
  assert.deepStrictEqual(byCharacter.found, byCode.found, `${label}: by character`);
  const byWord = await search(page, base, 'cells', 'BETA');
  assert.deepStrictEqual(byWord.found, ['sub/beta.lvl, level 1', 'sub/beta.lvl, level 2'], `${label}: by word`);
  const shared = await search(page, base, 'cells', 'SHARED');
  assert.strictEqual(shared.found.length, 3, `${label}: the shared level in every pack`);
  const none = await search(page, base, 'cells', 'GAMMA');
  assert.strictEqual(none.status, 'No levels found.', label);
  const rowEnd = await search(page, base, 'cells', 'GAM');
  assert.deepStrictEqual(rowEnd.found, ['sub/beta.lvl, level 2'], `${label}: at a row's end`);
  const byName = await search(page, base, 'name', 'caf');
  assert.deepStrictEqual(byName.found, ['caf\ufffd.lvl, 2 levels'], `${label}: by name`);
}

async function main() {
  const { root, site } = makeSite();
  const server = await serveSite(site);
  const screens = {
    desktop: { viewport: { width: 1280, height: 800 } },
    phone: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
  };
  const bases = { disk: 'file://' + site + '/', served: server.url };
  try {
    for (const [engine, launch] of [['chromium', () => launchBrowser()], ['firefox', () => launchFirefox()]]) {
      const browser = await launch();
      try {
        for (const [screen, options] of Object.entries(screens)) {
          // Firefox's page does not take a phone's touch: its size alone.
          const context = await browser.newContext(engine === 'firefox' ? { viewport: options.viewport } : options);
          const page = await context.newPage();
          for (const [where, base] of Object.entries(bases)) {
            await checkSite(page, base, `${engine}, ${screen}, ${where}`);
            console.log(`ok: ${engine}, ${screen}, ${where}`);
          }
          await context.close();
        }
      } finally {
        await browser.close();
      }
    }
  } finally {
    await server.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
