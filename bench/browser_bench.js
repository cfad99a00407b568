// The web viewer's benchmark, in headless chromium: the quit prompt's
// repaints per display frame and CPU while it waits, the time from the key
// that ends the banner's key wait to the first picture and from the tap on
// "Try the sample levels" to the banner, the size of what a visit loads,
// and the renderer's memory with a small and a 1 GiB file. Machines are shared and noisy: figures are medians over
// repeated runs; nothing here is a test.
// Usage: node bench/browser_bench.js SITE_DIR [--runs N]
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { launchBrowser, rendererMemoryMiB } = require('../tests/browser/browser.js');
const { serveSite } = require('../tests/browser/site_server.js');

const siteDir = process.argv[2];
const runsIndex = process.argv.indexOf('--runs');
const RUNS = runsIndex > 0 ? Number(process.argv[runsIndex + 1]) : 9;
if (!siteDir || !(RUNS > 0)) {
  console.error('usage: node bench/browser_bench.js SITE_DIR [--runs N]');
  process.exit(2);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Level files of n records: walls round a field of dots.
function levels(n) {
  const record = Buffer.alloc(2048, 0);
  for (let row = 0; row < 23; row++) {
    for (let column = 0; column < 64; column++) {
      const edge = row === 0 || row === 22 || column === 0 || column === 63;
      record[23 + 78 * row + column] = edge ? 0xB2 : 0x2E;
    }
  }
  return Buffer.concat(Array.from({ length: n }, () => record));
}

async function screenShows(page, row, column, text) {
  await page.waitForFunction(([r, c, t]) => {
    const cells = window.duzazidaPage.cells();
    if (!cells) return false;
    for (let i = 0; i < t.length; i++) if (cells[(r * 80 + c + i) * 2] !== t.charCodeAt(i)) return false;
    return true;
  }, [row, column, text], { timeout: 30000, polling: 'raf' });
}

// Milliseconds from the keydown that ends the banner's wait to the display
// frame that shows the first picture (the animation frame after the
// present that put it on the canvas).
// Each start is in a fresh browser context, with no compiled code cached.
async function firstPicture(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await screenShows(page, 2, 0, 'Press any key to continue.');
  await page.focus('#screen');
  const elapsed = await page.evaluate(() => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    const before = window.duzazidaPage.presents;
    let keyAt = 0;
    const check = () => {
      const cells = window.duzazidaPage.cells();
      // The panel's title at 0-based column 69 of row 0 marks the picture.
      if (window.duzazidaPage.presents > before && cells && cells[69 * 2] === 'D'.charCodeAt(0)) {
        requestAnimationFrame((frameTime) => resolve(Math.max(frameTime, window.duzazidaPage.lastPresentMs) - keyAt));
      } else {
        setTimeout(check, 1);
      }
    };
    canvas.addEventListener('keydown', (event) => { keyAt = event.timeStamp; setTimeout(check, 0); }, { capture: true, once: true });
    canvas.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space', cancelable: true }));
  }));
  // The level shown, as the page reads it out.
  await page.waitForFunction(() => document.getElementById('panel-state').textContent !== '');
  const shown = await page.textContent('#panel-state');
  await context.close();
  return { elapsed, shown };
}

// Over 2 s at the quit prompt: display frames, prompt repaints, and the
// page's CPU time as chromium counts it (TaskDuration).
async function quitPrompt(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await screenShows(page, 2, 0, 'Press any key to continue.');
  await page.focus('#screen');
  await page.keyboard.press('Space');
  await screenShows(page, 0, 69, 'DUZAZIDA');
  await page.keyboard.press('q');
  await screenShows(page, 24, 23, 'Are you sure (Y/N)?');
  // Frames and repaints are counted in one window, CPU in the next, so
  // that the frame counter's own work is not charged to the viewer.
  const counted = await page.evaluate(() => new Promise((resolve) => {
    const presentsBefore = window.duzazidaPage.presents;
    const start = performance.now();
    let frames = 0;
    const tick = () => {
      frames += 1;
      if (performance.now() - start < 2000) requestAnimationFrame(tick);
      else resolve({ frames, presents: window.duzazidaPage.presents - presentsBefore, ms: performance.now() - start });
    };
    requestAnimationFrame(tick);
  }));
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable', { timeDomain: 'threadTicks' });
  // CPU time of the renderer's main thread (TaskDuration in thread time)
  // and of the whole renderer process.
  const metrics = async () => {
    const all = (await session.send('Performance.getMetrics')).metrics;
    return { task: all.find((m) => m.name === 'TaskDuration').value, process: all.find((m) => m.name === 'ProcessTime').value };
  };
  const before = await metrics();
  const cpuStart = Date.now();
  await page.waitForTimeout(2000);
  const after = await metrics();
  const cpuMs = Date.now() - cpuStart;
  await page.close();
  return { ...counted, cpuPercent: (after.task - before.task) * 1000 / cpuMs * 100,
    processPercent: (after.process - before.process) * 1000 / cpuMs * 100 };
}

// The files of the site that a visit loads, up to the banner of the
// samples, gzipped as a server would send them.
async function pageSize(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const loaded = new Set();
  page.on('request', (request) => {
    const name = new URL(request.url()).pathname.replace(/^\//, '') || 'index.html';
    if (fs.existsSync(path.join(siteDir, name))) loaded.add(name);
  });
  await page.goto(url);
  await page.click('#samples-here');
  await screenShows(page, 2, 0, 'Press any key to continue.');
  await context.close();
  const rows = [];
  let total = 0;
  for (const name of [...loaded].sort()) {
    const data = fs.readFileSync(path.join(siteDir, name));
    const gzipped = zlib.gzipSync(data, { level: 9 }).length;
    total += gzipped;
    rows.push(`  ${name.padEnd(20)} ${String(data.length).padStart(8)} bytes, ${String(gzipped).padStart(7)} gzipped`);
  }
  return { rows, total };
}

// Milliseconds from the click on "Try the sample levels" to the display
// frame that shows the banner, in a fresh context.
async function samplesTap(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  const elapsed = await page.evaluate(() => new Promise((resolve) => {
    const button = document.getElementById('samples-here');
    let clickAt = 0;
    const check = () => {
      const cells = window.duzazidaPage.cells();
      if (cells && cells[2 * 160] === 'P'.charCodeAt(0)) {
        requestAnimationFrame((frameTime) => resolve(Math.max(frameTime, window.duzazidaPage.lastPresentMs) - clickAt));
      } else {
        setTimeout(check, 1);
      }
    };
    button.addEventListener('click', (event) => { clickAt = event.timeStamp; setTimeout(check, 0); }, { capture: true, once: true });
    button.click();
  }));
  await context.close();
  return elapsed;
}

// The resident memory of the renderers (MiB) with the file picked, once
// its first level is on the screen; the browser has no other page open.
async function rendererMemory(browser, url, file) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.setInputFiles('#file', file);
  await screenShows(page, 2, 0, 'Press any key to continue.');
  await page.focus('#screen');
  await page.keyboard.press('Space');
  await screenShows(page, 0, 69, 'DUZAZIDA');
  const mib = await rendererMemoryMiB(browser);
  await context.close();
  return mib;
}

async function main() {
  const site = await serveSite(siteDir, { '/one.lvl': levels(1), '/many.lvl': levels(32767) });
  const browser = await launchBrowser();
  const work = fs.mkdtempSync(path.join(require('os').tmpdir(), 'duzazida-bench-'));
  try {
    const size = await pageSize(browser, site.url);
    console.log('What a visit loads up to the samples\' banner:');
    for (const row of size.rows) console.log(row);
    console.log(`  total gzipped: ${size.total} bytes (${(size.total / 1024).toFixed(1)} KB; limit 200 KB)`);

    const taps = [];
    for (let i = 0; i < RUNS; i++) taps.push(await samplesTap(browser, site.url));
    console.log(`"Try the sample levels" to the banner: median ${median(taps).toFixed(1)} ms ` +
      `(min ${Math.min(...taps).toFixed(1)}, max ${Math.max(...taps).toFixed(1)}; ${RUNS} fresh contexts)`);

    const small = path.join(work, 'small.lvl');
    fs.writeFileSync(small, levels(8));
    const big = path.join(work, 'big.lvl');
    fs.writeFileSync(big, levels(8));
    fs.truncateSync(big, 1024 * 1024 * 1024);
    for (const [name, file] of [['16 KiB', small], ['1 GiB (sparse)', big]]) {
      const sizes = [];
      for (let i = 0; i < 3; i++) sizes.push(await rendererMemory(browser, site.url, file));
      console.log(`Renderer memory with a ${name} file at the first picture: median ${median(sizes).toFixed(0)} MiB ` +
        `(3 fresh contexts)`);
    }

    const starts = [['1 level', 'one.lvl', 1], ['32767 levels', 'many.lvl', 1],
      ['32767 levels, a link to level 32767', 'many.lvl&level=32767', 32767]];
    for (const [name, file, level] of starts) {
      const times = [];
      for (let i = 0; i < RUNS; i++) {
        const start = await firstPicture(browser, `${site.url}?file=/${file}`);
        if (!start.shown.startsWith(`Level ${level} of`)) throw new Error(`${name}: the first picture shows ${start.shown}`);
        times.push(start.elapsed);
      }
      console.log(`First picture after the banner's key, ${name}: median ${median(times).toFixed(1)} ms ` +
        `(min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}; ${RUNS} starts; limit 50 ms)`);
    }

    const prompts = [];
    for (let i = 0; i < Math.max(3, Math.ceil(RUNS / 3)); i++) prompts.push(await quitPrompt(browser, `${site.url}?file=/one.lvl`));
    const ratio = prompts.map((p) => p.presents / p.frames);
    console.log(`Quit prompt over 2 s: median ${median(prompts.map((p) => p.frames))} display frames, ` +
      `${median(prompts.map((p) => p.presents))} repaints (median ${median(ratio).toFixed(2)} per frame, max ` +
      `${Math.max(...ratio).toFixed(2)}; limit 1), CPU median ${median(prompts.map((p) => p.cpuPercent)).toFixed(2)}% ` +
      `of one core on the main thread (max ${Math.max(...prompts.map((p) => p.cpuPercent)).toFixed(2)}%; limit 2%), ` +
      `${median(prompts.map((p) => p.processPercent)).toFixed(2)}% for the renderer process; ${prompts.length} sessions`);
  } finally {
    await browser.close();
    await site.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
