// The web viewer in Debian's chromium: the real page served from
// 127.0.0.1, driven with real key presses, its canvas compared pixel for
// pixel with the PNG export of the same state, its beeps counted on a spy
// of the oscillator.
// Usage: node viewer_test.js SITE_DIR SAMPLE_LEVELS LEVEL_TOOL
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launchBrowser } = require('./browser.js');
const { serveSite } = require('./site_server.js');
const { readPng } = require('./png.js');

const [siteDir, samplesPath, levelTool] = process.argv.slice(2);
if (!siteDir || !samplesPath || !levelTool) {
  console.error('usage: node viewer_test.js SITE_DIR SAMPLE_LEVELS LEVEL_TOOL');
  process.exit(2);
}
const samples = fs.readFileSync(samplesPath);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'duzazida-browser-'));

const VGA = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xAA], [0x00, 0xAA, 0x00], [0x00, 0xAA, 0xAA],
  [0xAA, 0x00, 0x00], [0xAA, 0x00, 0xAA], [0xAA, 0x55, 0x00], [0xAA, 0xAA, 0xAA],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xFF], [0x55, 0xFF, 0x55], [0x55, 0xFF, 0xFF],
  [0xFF, 0x55, 0x55], [0xFF, 0x55, 0xFF], [0xFF, 0xFF, 0x55], [0xFF, 0xFF, 0xFF],
];

// Records every oscillator the page makes: type, frequency, and the
// audio-clock times of its start and stop.
function toneSpy() {
  window.tones = [];
  const create = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function () {
    const oscillator = create.call(this);
    const record = { type: null, frequency: null, start: null, stop: null };
    window.tones.push(record);
    const start = oscillator.start.bind(oscillator);
    const stop = oscillator.stop.bind(oscillator);
    oscillator.start = (when) => {
      record.type = oscillator.type;
      record.frequency = oscillator.frequency.value;
      record.start = when === undefined ? this.currentTime : when;
      start(when);
    };
    oscillator.stop = (when) => {
      record.stop = when === undefined ? this.currentTime : when;
      stop(when);
    };
    return oscillator;
  };
}

// ---------------------------------------------------------------------------
// Reading the page

async function cells(page) {
  return page.evaluate(() => window.duzazidaPage.cells());
}

function rowText(screen, row, column = 0, length = 80) {
  let text = '';
  for (let x = column; x < column + length; x++) text += String.fromCharCode(screen[(row * 80 + x) * 2]);
  return text;
}

// Waits until the text stands at the 0-based row and column.
async function waitForText(page, row, column, text, timeout = 10000) {
  try {
    await page.waitForFunction(([r, c, t]) => {
      const screen = window.duzazidaPage.cells();
      if (!screen) return false;
      let found = '';
      for (let x = c; x < c + t.length; x++) found += String.fromCharCode(screen[(r * 80 + x) * 2]);
      return found === t;
    }, [row, column, text], { timeout, polling: 20 });
  } catch (error) {
    const screen = await cells(page);
    const rows = screen ? Array.from({ length: 25 }, (_, r) => rowText(screen, r).trimEnd()).join('\n') : '(no run)';
    throw new Error(`no "${text}" at row ${row}, column ${column} (${error.message.split("\n")[0]}); the screen:\n${rows}`);
  }
}

// Waits until the side panel's row (columns 66-79) reads the text, blanks
// and glyph 0 aside.
async function waitForPanel(page, row, text) {
  await page.waitForFunction(([r, t]) => {
    const screen = window.duzazidaPage.cells();
    if (!screen) return false;
    let found = '';
    for (let x = 66; x < 80; x++) found += String.fromCharCode(screen[(r * 80 + x) * 2] || 32);
    return found.trim() === t;
  }, [row, text], { timeout: 10000, polling: 20 });
}

async function waitForStatus(page, text) {
  await page.waitForFunction((t) => document.getElementById('status').textContent === t, text, { timeout: 10000 });
}

// The canvas, the blink phase it shows and the cells, all of one moment.
async function snapshot(page) {
  const shot = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, 720, 400).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return { pixels: btoa(binary), blink: canvas.dataset.blink, cells: window.duzazidaPage.cells() };
  });
  return { pixels: Buffer.from(shot.pixels, 'base64'), blinkShown: shot.blink === 'shown', cells: shot.cells };
}

function exportPng(level, keys) {
  const out = path.join(work, `level${level}-${keys || 'none'}.png`);
  const args = ['render', samplesPath, '-o', out, '--level', String(level)];
  if (keys) args.push('--keys', keys);
  childProcess.execFileSync(levelTool, args, { stdio: 'inherit' });
  return readPng(fs.readFileSync(out));
}

// Compares the canvas with the export: blinking cells in the hidden phase
// show their background colour only.
function expectCanvasIsExport(shot, png, what) {
  assert.strictEqual(png.width, 720, `${what}: export width`);
  assert.strictEqual(png.height, 400, `${what}: export height`);
  let differences = 0;
  let first = null;
  for (let y = 0; y < 400; y++) {
    for (let x = 0; x < 720; x++) {
      const cell = Math.floor(y / 16) * 80 + Math.floor(x / 9);
      const attribute = shot.cells[cell * 2 + 1];
      const expected = !shot.blinkShown && (attribute & 0x80)
        ? VGA[(attribute >> 4) & 7]
        : png.rgb.subarray((y * 720 + x) * 3, (y * 720 + x) * 3 + 3);
      const i = (y * 720 + x) * 4;
      const actual = shot.pixels.subarray(i, i + 4);
      if (actual[0] !== expected[0] || actual[1] !== expected[1] || actual[2] !== expected[2] || actual[3] !== 255) {
        differences += 1;
        if (!first) first = `${x},${y}: canvas ${Array.from(actual)} export ${Array.from(expected)}`;
      }
    }
  }
  assert.strictEqual(differences, 0, `${what} (${shot.blinkShown ? 'blink shown' : 'blink hidden'}): ` +
    `${differences} pixels differ, first at ${first}`);
}

// Snapshots until both blink phases were compared with the export.
async function expectBothBlinkPhasesAreExport(page, png, what) {
  const seen = new Set();
  for (let tries = 0; tries < 100 && seen.size < 2; tries++) {
    const shot = await snapshot(page);
    if (!seen.has(shot.blinkShown)) {
      expectCanvasIsExport(shot, png, what);
      seen.add(shot.blinkShown);
    }
    await page.waitForTimeout(60);
  }
  assert.strictEqual(seen.size, 2, `${what}: both blink phases seen`);
}

async function press(page, ...keys) {
  for (const key of keys) await page.keyboard.press(key);
}

// ---------------------------------------------------------------------------
// The tests

const BANNER_PROMPT = 'Press any key to continue.';
const LEVEL_LINE = { row: 4, column: 66 }; // the panel's "N /  8" line

async function openSamples(page, site) {
  await page.goto(site.url + '?file=/fixtures/samples.lvl');
  await waitForText(page, 0, 0, 'DUZAZIDA - Zubaq level viewer');
  await waitForText(page, 2, 0, BANNER_PROMPT);
}

async function levelLine(page) {
  const screen = await cells(page);
  return rowText(screen, LEVEL_LINE.row, LEVEL_LINE.column, 14).replace(/\0/g, ' ').trim();
}

const tests = {
  async 'the screen is a 720x400 canvas scaled by whole multiples, without smoothing'(page, site) {
    await page.setViewportSize({ width: 1600, height: 1000 });
    await openSamples(page, site);
    const layout = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const style = getComputedStyle(canvas);
      return { width: canvas.width, height: canvas.height, cssWidth: canvas.getBoundingClientRect().width,
        cssHeight: canvas.getBoundingClientRect().height, rendering: style.imageRendering, ratio: devicePixelRatio };
    });
    assert.deepStrictEqual([layout.width, layout.height], [720, 400]);
    assert.strictEqual(layout.rendering, 'pixelated');
    const scale = layout.cssWidth * layout.ratio / 720;
    assert.strictEqual(scale, Math.round(scale), `scale ${scale} is a whole multiple`);
    assert.ok(scale >= 2, `a 1600x1000 window shows the screen at least twice its size (scale ${scale})`);
    assert.strictEqual(layout.cssHeight * layout.ratio / 400, scale);

    // A window smaller than the screen keeps it at its size and scrolls to
    // each of its edges: no part of the picture is out of reach.
    await page.setViewportSize({ width: 600, height: 380 });
    await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width * devicePixelRatio === 720);
    const reach = await page.evaluate(() => {
      const main = document.querySelector('main');
      const canvas = document.getElementById('screen');
      const header = document.querySelector('header').getBoundingClientRect();
      main.scrollLeft = 0;
      main.scrollTop = 0;
      const first = canvas.getBoundingClientRect();
      main.scrollLeft = main.scrollWidth;
      main.scrollTop = main.scrollHeight;
      const last = canvas.getBoundingClientRect();
      return { left: first.left, top: first.top - header.bottom, right: last.right - innerWidth,
        bottom: last.bottom - innerHeight, width: first.width };
    });
    assert.ok(reach.left >= 0 && reach.top >= 0, `the top left corner can be seen (${JSON.stringify(reach)})`);
    assert.ok(reach.right <= 0 && reach.bottom <= 0, `the bottom right corner can be seen (${JSON.stringify(reach)})`);
  },

  async 'standard output: light grey on black from the top left, with the blinking cursor below it'(page, site) {
    await openSamples(page, site);
    // After "Press any key to continue.\n\n" the text position is row 5,
    // column 1: the cursor's two lines at the foot of that cell.
    const seen = new Set();
    for (let tries = 0; tries < 60 && seen.size < 2; tries++) {
      const shot = await snapshot(page);
      const colours = new Set();
      for (let i = 0; i < shot.pixels.length; i += 4) colours.add(shot.pixels.readUIntBE(i, 3));
      assert.deepStrictEqual([...colours].sort(), [0x000000, 0xAAAAAA], 'only light grey on black');
      const lit = (x, y) => shot.pixels.readUIntBE((y * 720 + x) * 4, 3) === 0xAAAAAA;
      const cursor = [13, 14].every((line) => [0, 4, 8].every((x) => lit(x, 4 * 16 + line)));
      const above = [0, 4, 8].some((x) => lit(x, 4 * 16 + 12)) || [0, 4, 8].some((x) => lit(x, 4 * 16 + 15));
      assert.ok(!above, 'the cursor is two lines');
      seen.add(cursor);
      assert.ok(lit(0, 2) || lit(1, 2) || lit(2, 2) || lit(3, 3), 'the banner stands in the first cell');
      await page.waitForTimeout(40);
    }
    assert.strictEqual(seen.size, 2, 'the cursor blinks');
  },

  async 'levels and options: the canvas is the PNG export, blinking cells in either phase'(page, site) {
    await openSamples(page, site);
    await press(page, 'ArrowRight'); // ends the banner's key wait; taken whole
    await waitForText(page, 0, 69, 'DUZAZIDA');
    assert.strictEqual(await levelLine(page), '1 /  8');
    expectCanvasIsExport(await snapshot(page), exportPng(1, ''), 'level 1');

    await press(page, 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight');
    await waitForText(page, LEVEL_LINE.row, 70, '5 /  8');
    expectCanvasIsExport(await snapshot(page), exportPng(5, ''), 'level 5');
    await press(page, 'b');
    await waitForText(page, 7, 70, ' ON');
    await expectBothBlinkPhasesAreExport(page, exportPng(5, 'b'), 'level 5 blinking');
    await press(page, 'h', 'X', '2');
    await waitForPanel(page, 16, '2');
    await expectBothBlinkPhasesAreExport(page, exportPng(5, 'bhx2'), 'level 5 after b h x 2');
    await press(page, 'Shift+ArrowLeft', 'ArrowLeft', 'b', '1');
    await waitForText(page, LEVEL_LINE.row, 70, '3 /  8');
    await waitForPanel(page, 16, '1');
    expectCanvasIsExport(await snapshot(page), exportPng(3, 'hx'), 'level 3 after h x');
  },

  async 'the quit prompt: one repaint per display frame, declined, then confirmed'(page, site) {
    await openSamples(page, site);
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    await press(page, 'Escape');
    await waitForText(page, 24, 23, 'Are you sure (Y/N)?');
    const counts = await page.evaluate(() => new Promise((resolve) => {
      const presentsBefore = window.duzazidaPage.presents;
      const colours = new Set();
      let frames = 0;
      const tick = () => {
        frames += 1;
        colours.add(window.duzazidaPage.cells()[(24 * 80 + 23) * 2 + 1]);
        if (frames < 40) requestAnimationFrame(tick);
        else resolve({ frames, presents: window.duzazidaPage.presents - presentsBefore, colours: colours.size });
      };
      requestAnimationFrame(tick);
    }));
    assert.ok(counts.presents <= counts.frames + 1, `${counts.presents} repaints in ${counts.frames} frames`);
    assert.ok(counts.colours > 1, 'the prompt changes colour while it waits');

    await press(page, 'n');
    await waitForText(page, 24, 23, '\u00b2'.repeat(19)); // the frame is back
    expectCanvasIsExport(await snapshot(page), exportPng(1, ''), 'after a declined quit');

    await press(page, 'q');
    await waitForText(page, 24, 23, 'Are you sure (Y/N)?');
    await press(page, 'ArrowRight'); // declines; its scan code is dropped
    await waitForText(page, 24, 23, '\u00b2'.repeat(19));
    assert.strictEqual(await levelLine(page), '1 /  8');

    await press(page, 'Q');
    await waitForText(page, 24, 23, 'Are you sure (Y/N)?');
    await press(page, 'Shift+Y');
    await waitForText(page, 0, 0, 'DUZAZIDA - Zubaq level viewer');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    assert.strictEqual(rowText(await cells(page), 24).trim(), '', 'mode 03h cleared the screen');
    assert.strictEqual(await page.textContent('#status'), '');
    await press(page, 'Enter');
    await waitForStatus(page, 'exit status 0');
  },

  async 'beeps: 440 Hz square waves of 200 ms at the ends of the range and for codes without a tile'(page, site) {
    await openSamples(page, site);
    const tones = () => page.evaluate(() => window.tones.map((t) => ({ ...t })));
    const settle = async (count) => {
      await page.waitForFunction((n) => window.tones.length >= n && window.tones.every((t) => t.stop !== null),
        count, { timeout: 10000 });
      await page.waitForTimeout(500); // no further beep comes
      return tones();
    };
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    assert.strictEqual((await tones()).length, 0);
    // Left on the first level, then keys typed during its beep: they wait
    // their turn and come one at a time.
    await press(page, 'ArrowLeft', 'ArrowRight', 'b');
    await waitForText(page, 7, 70, ' ON');
    assert.strictEqual((await settle(1)).length, 1);
    assert.strictEqual(await levelLine(page), '2 /  8');
    // To level 8, whose four codes without a tile beep at each redraw.
    await press(page, 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight');
    await waitForText(page, LEVEL_LINE.row, 70, '7 /  8');
    assert.strictEqual((await settle(1)).length, 1);
    await press(page, 'ArrowRight');
    await waitForText(page, LEVEL_LINE.row, 70, '8 /  8');
    assert.strictEqual((await settle(5)).length, 5);
    await press(page, 'ArrowRight'); // the end of the range: one beep and the redraw's four
    const all = await settle(10);
    assert.strictEqual(all.length, 10);
    assert.strictEqual(await levelLine(page), '8 /  8');
    for (const tone of all) {
      assert.strictEqual(tone.type, 'square');
      assert.strictEqual(tone.frequency, 440);
      assert.ok(Math.abs(tone.stop - tone.start - 0.2) < 1e-9, `a tone of ${(tone.stop - tone.start) * 1000} ms`);
    }
    // Each beep holds the program: the tones follow one another.
    for (let i = 1; i < all.length; i++) assert.ok(all[i].start >= all[i - 1].stop - 0.01, `tone ${i} after tone ${i - 1}`);
  },

  async 'start-up failures show their message on the screen and exit status 1; another file starts again'(page, site) {
    await page.goto(site.url + '?file=' + encodeURIComponent('http://localhost:9/other-site.lvl'));
    assert.strictEqual(await page.textContent('#status'), 'only a file of this site can be named in the address');
    assert.strictEqual(await cells(page), null, 'nothing was started');

    await page.goto(site.url + '?file=/fixtures/missing.lvl');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'x');
    await waitForText(page, 4, 0, "Can't find missing.lvl!");
    await waitForText(page, 5, 0, BANNER_PROMPT);
    assert.strictEqual(await page.textContent('#status'), '');
    await press(page, 'x');
    await waitForStatus(page, 'exit status 1');

    // Another file, with the picker: the program starts again from the banner.
    await page.setInputFiles('#file', { name: 'short.lvl', mimeType: 'application/octet-stream', buffer: Buffer.alloc(2049) });
    await waitForText(page, 2, 0, BANNER_PROMPT);
    assert.strictEqual(await page.textContent('#status'), '');
    await press(page, 'x');
    await waitForText(page, 4, 0, 'short.lvl is not a valid Zubaq level file!');
    await press(page, 'x');
    await waitForStatus(page, 'exit status 1');

    // And one dropped on the page, with a name beyond ASCII.
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(10)], 'caf\u00e9.lvl'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true, bubbles: true }));
    });
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'x');
    await waitForText(page, 4, 0, 'caf\u0082.lvl is not a valid Zubaq level file!');

    // Files named as the program's information requests are files all the
    // same: opened, not answered with text the screen never shows.
    await page.setInputFiles('#file', { name: '--help', mimeType: 'application/octet-stream', buffer: Buffer.alloc(2049) });
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'x');
    await waitForText(page, 4, 0, './--help is not a valid Zubaq level file!');
    await press(page, 'x');
    await waitForStatus(page, 'exit status 1');
    await page.setInputFiles('#file', { name: '--version', mimeType: 'application/octet-stream', buffer: samples });
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    assert.strictEqual(await levelLine(page), '1 /  8');
  },

  async 'opened from disk, the page runs a file from the picker; an address names none'(page) {
    const url = 'file://' + path.resolve(siteDir, 'index.html');
    await page.goto(url + '?file=/etc/passwd');
    assert.strictEqual(await page.textContent('#status'), 'only a file of this site can be named in the address');
    await page.setInputFiles('#file', { name: 'samples.lvl', mimeType: 'application/octet-stream', buffer: samples });
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    assert.strictEqual(await levelLine(page), '1 /  8');
  },

  async 'keys only while the screen has focus; the browser keeps its shortcuts'(page, site) {
    await openSamples(page, site);
    await page.evaluate(() => document.getElementById('screen').blur());
    await press(page, 'Space');
    await page.waitForTimeout(300);
    assert.strictEqual(rowText(await cells(page), 2, 0, 26), BANNER_PROMPT, 'no key without focus');
    await page.click('#screen');
    const prevented = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const send = (init) => !canvas.dispatchEvent(new KeyboardEvent('keydown', { cancelable: true, ...init }));
      return {
        reload: send({ key: 'r', code: 'KeyR', ctrlKey: true }),
        back: send({ key: 'ArrowLeft', code: 'ArrowLeft', altKey: true }),
        f5: send({ key: 'F5', code: 'F5' }),
        tab: send({ key: 'Tab', code: 'Tab' }),
      };
    });
    assert.deepStrictEqual(prevented, { reload: false, back: false, f5: false, tab: false });
    assert.strictEqual(rowText(await cells(page), 2, 0, 26), BANNER_PROMPT, 'shortcuts are no keys for the viewer');
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    const taken = await page.evaluate(() => !document.getElementById('screen').dispatchEvent(
      new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', cancelable: true })));
    assert.strictEqual(taken, true, 'the viewer takes its own keys from the page');
    await waitForText(page, LEVEL_LINE.row, 70, '2 /  8');

    // Keys typed during a beep wait in a buffer of a PC's 15 keys: of 20
    // B presses, 15 toggle blinking (on), not 20 (off).
    await press(page, 'ArrowLeft', 'ArrowLeft'); // the second beeps on level 1
    await page.waitForFunction(() => window.tones.length === 1);
    await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      for (let i = 0; i < 20; i++) canvas.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', code: 'KeyB', cancelable: true }));
    });
    await page.waitForTimeout(800);
    assert.strictEqual(await page.evaluate(() => window.tones.length), 1, 'one beep only');
    await waitForPanel(page, 7, 'ON');
  },
};

async function main() {
  const site = await serveSite(siteDir, { '/fixtures/samples.lvl': samples });
  const browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
  let failures = 0;
  const only = process.env.BROWSER_TEST_FILTER || '';
  for (const [name, test] of Object.entries(tests)) {
    if (!name.includes(only)) continue;
    const context = await browser.newContext({ viewport: { width: 900, height: 560 } });
    await context.addInitScript(toneSpy);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    const started = Date.now();
    try {
      await test(page, site);
      assert.deepStrictEqual(errors, [], 'no errors on the page');
      console.log(`ok - ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failures += 1;
      console.log(`FAILED - ${name}\n${error.stack || error}`);
    } finally {
      await context.close();
    }
  }
  await browser.close();
  await site.close();
  fs.rmSync(work, { recursive: true, force: true });
  console.log(failures === 0 ? 'browser tests: all passed' : `browser tests: ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
