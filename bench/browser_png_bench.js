// The page's PNG of a screen, in headless chromium and firefox-esr: the
// viewer's own encoder (what "Save" uses) against the canvas's toBlob of
// the same screen (what the page used before), for every level of the
// samples and of a file of random tiles. Each figure is the time from the
// call to the Blob in the page, a median over repeated batches, then the
// median over the screens, and the files' mean size. Machines are shared
// and noisy: nothing here is a test.
// Usage: node bench/browser_png_bench.js SITE_DIR SAMPLES_LVL [--runs N]
'use strict';
const fs = require('fs');
const { launchBrowser, launchFirefox } = require('../tests/browser/browser.js');
const { serveSite } = require('../tests/browser/site_server.js');

const [siteDir, samplesPath] = process.argv.slice(2);
const runsIndex = process.argv.indexOf('--runs');
const RUNS = runsIndex > 0 ? Number(process.argv[runsIndex + 1]) : 15;
if (!siteDir || !samplesPath || !(RUNS > 0)) {
  console.error('usage: node bench/browser_png_bench.js SITE_DIR SAMPLES_LVL [--runs N]');
  process.exit(2);
}
const LEVELS = 8;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Level files of LEVELS records whose playfields are random tiles, the
// same every run: each cell one of the codes the samples use (a code
// without a tile beeps for 200 ms as it is drawn).
function randomLevels(samples) {
  const cell = (record, row, column) => record * 2048 + 23 + 78 * row + column;
  const codes = new Set();
  for (let record = 0; record < samples.length / 2048; record++) {
    for (let row = 0; row < 23; row++) for (let column = 0; column < 64; column++) codes.add(samples[cell(record, row, column)]);
  }
  const alphabet = [...codes].sort((a, b) => a - b);
  let seed = 12345;
  const next = () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed >>> 16;
  };
  const levels = Buffer.alloc(2048 * LEVELS, 0);
  for (let record = 0; record < LEVELS; record++) {
    for (let row = 0; row < 23; row++) {
      for (let column = 0; column < 64; column++) levels[cell(record, row, column)] = alphabet[next() % alphabet.length];
    }
  }
  return levels;
}

// One level on the screen: the median times (ms) and the sizes of both
// ways to its PNG, calls alternating.
async function oneScreen(page, url, level) {
  await page.goto(`${url}&level=${level}`);
  // The banner's key prompt on row 2.
  await page.waitForFunction(() => {
    const cells = window.duzazidaPage && window.duzazidaPage.cells();
    return cells && cells[2 * 160] === 'P'.charCodeAt(0);
  }, null, { timeout: 60000 });
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((text) => document.getElementById('panel-state').textContent.startsWith(text),
    `Level ${level} of`, { timeout: 60000 });
  return page.evaluate(async (runs) => {
    const encoder = async () => window.duzazidaDevice.stillPicture();
    const canvas = async () => {
      const screen = document.getElementById('screen');
      const still = document.createElement('canvas');
      still.width = screen.width;
      still.height = screen.height;
      still.getContext('2d').putImageData(screen.getContext('2d').getImageData(0, 0, screen.width, screen.height), 0, 0);
      return new Promise((resolve) => still.toBlob(resolve, 'image/png'));
    };
    // Each figure is of BATCH calls one after the other, since Firefox's
    // clock counts whole milliseconds.
    const BATCH = 10;
    const times = { encoder: [], canvas: [] };
    const bytes = {};
    for (let i = 0; i < runs + 1; i++) {
      for (const [name, make] of [['encoder', encoder], ['canvas', canvas]]) {
        const start = performance.now();
        let blob = null;
        for (let call = 0; call < BATCH; call++) blob = await make();
        const elapsed = (performance.now() - start) / BATCH;
        if (i > 0) times[name].push(elapsed); // the first batch warms up
        bytes[name] = blob.size;
      }
    }
    const middle = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
    return { encoder: middle(times.encoder), canvas: middle(times.canvas), bytes };
  }, RUNS);
}

async function engine(name, browser, site) {
  for (const [what, file] of [['sample levels', 'samples.lvl'], ['random tiles of the samples\' codes', 'random.lvl']]) {
    const context = await browser.newContext({ viewport: { width: 900, height: 560 } });
    const page = await context.newPage();
    const screens = [];
    for (let level = 1; level <= LEVELS; level++) screens.push(await oneScreen(page, `${site.url}?file=/${file}`, level));
    await context.close();
    const mean = (key) => Math.round(screens.reduce((sum, s) => sum + s.bytes[key], 0) / screens.length);
    const encoder = median(screens.map((s) => s.encoder));
    const canvas = median(screens.map((s) => s.canvas));
    console.log(`${name}, ${what} (${LEVELS} screens, ${RUNS} batches of 10 calls each): viewer's encoder ${encoder.toFixed(2)} ms, ` +
      `${mean('encoder')} B; canvas toBlob ${canvas.toFixed(2)} ms, ${mean('canvas')} B; ` +
      `encoder / toBlob ${(encoder / canvas).toFixed(2)} in time, ${(mean('encoder') / mean('canvas')).toFixed(3)} in bytes`);
  }
}

async function main() {
  const samples = fs.readFileSync(samplesPath);
  const site = await serveSite(siteDir, { '/samples.lvl': samples, '/random.lvl': randomLevels(samples) });
  try {
    const chromium = await launchBrowser();
    try {
      await engine('chromium', chromium, site);
    } finally {
      await chromium.close();
    }
    const firefox = await launchFirefox();
    try {
      await engine('firefox', firefox, site);
    } finally {
      await firefox.close();
    }
  } finally {
    await site.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
