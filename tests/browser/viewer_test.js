// The web viewer in Debian's chromium and, for the walk, the quit prompt,
// the beeps and the links, in Debian's firefox-esr: the real page served
// from 127.0.0.1, driven with real key presses and taps, its canvas
// compared pixel for pixel with the PNG export of the same state, its
// beeps counted on a spy of the oscillator.
// Usage: node viewer_test.js SITE_DIR SAMPLE_LEVELS LEVEL_TOOL
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
// Generous, for busy machines: every wait ends as soon as its state holds.
// Until the page's script has run there is no window.duzazidaPage, and a
// wait reads that as the state not yet reached.
const DEADLINE_MS = 30000;
const path = require('path');
const { launchBrowser, launchFirefox } = require('./browser.js');
const { serveSite, sendBytes } = require('./site_server.js');
const { readPng } = require('./png.js');
const { appTests } = require('./app_test.js');
const { pictureTests } = require('./picture_test.js');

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
  return page.evaluate(() => window.duzazidaPage && window.duzazidaPage.cells());
}

function rowText(screen, row, column = 0, length = 80) {
  let text = '';
  for (let x = column; x < column + length; x++) text += String.fromCharCode(screen[(row * 80 + x) * 2]);
  return text;
}

// Waits until the text stands at the 0-based row and column.
async function waitForText(page, row, column, text, timeout = DEADLINE_MS) {
  try {
    await page.waitForFunction(([r, c, t]) => {
      const screen = window.duzazidaPage && window.duzazidaPage.cells();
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

// After another file is chosen: waits for its run's banner on a screen of
// its own, row 4 without the last run's message, so that a key pressed
// next goes to the new run rather than to the one it replaces.
async function waitForFreshBanner(page) {
  await page.waitForFunction(() => {
    const screen = window.duzazidaPage && window.duzazidaPage.cells();
    if (!screen) return false;
    for (let x = 0; x < 80; x++) if (screen[(4 * 80 + x) * 2] > 32) return false;
    return true;
  }, null, { timeout: DEADLINE_MS, polling: 20 });
  await waitForText(page, 2, 0, BANNER_PROMPT);
}

// Waits until the side panel's row (columns 66-79) reads the text, blanks
// and glyph 0 aside.
async function waitForPanel(page, row, text) {
  await page.waitForFunction(([r, t]) => {
    const screen = window.duzazidaPage && window.duzazidaPage.cells();
    if (!screen) return false;
    let found = '';
    for (let x = 66; x < 80; x++) found += String.fromCharCode(screen[(r * 80 + x) * 2] || 32);
    return found.trim() === t;
  }, [row, text], { timeout: DEADLINE_MS, polling: 20 });
}

// Waits for the end of the run with that exit status ("exit status N").
async function waitForStatus(page, text) {
  await page.waitForFunction((t) => document.body.classList.contains('ended') &&
    document.getElementById('exit-status').textContent === t, text, { timeout: DEADLINE_MS });
}

async function hasEnded(page) {
  return page.evaluate(() => document.body.classList.contains('ended'));
}

// Shown and not hidden by visibility.
async function shown(page, selector) {
  return page.evaluate((s) => {
    const element = document.querySelector(s);
    return !!element && element.getClientRects().length > 0 && getComputedStyle(element).visibility === 'visible';
  }, selector);
}

// The text of every control one can see (buttons, links, the picker's
// labels).
async function shownControls(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('button, a, label.button'))
    .filter((element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility === 'visible')
    .map((element) => element.textContent.trim()));
}

// The canvas, the blink phase it shows and the cells, all of one moment.
async function snapshot(page) {
  const shot = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, 720, 400).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return { pixels: btoa(binary), blinkShown: window.duzazidaPage.blinkShown, cells: window.duzazidaPage.cells() };
  });
  return { pixels: Buffer.from(shot.pixels, 'base64'), blinkShown: shot.blinkShown, cells: shot.cells };
}

// The file duzazida-level render writes for a level in a view.
function exportFile(level, keys) {
  const out = path.join(work, `level${level}-${keys || 'none'}.png`);
  const args = ['render', samplesPath, '-o', out, '--level', String(level)];
  if (keys) args.push('--keys', keys);
  childProcess.execFileSync(levelTool, args, { stdio: 'inherit' });
  return fs.readFileSync(out);
}

function exportPng(level, keys) {
  return readPng(exportFile(level, keys));
}

// Compares the canvas with the export (in the columns to the left of that
// one): blinking cells in the hidden phase show their background colour
// only.
function expectCanvasIsExport(shot, png, what, columns = 80) {
  assert.strictEqual(png.width, 720, `${what}: export width`);
  assert.strictEqual(png.height, 400, `${what}: export height`);
  let differences = 0;
  let first = null;
  for (let y = 0; y < 400; y++) {
    for (let x = 0; x < columns * 9; x++) {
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
  // Each viewport: its size, device pixels per CSS pixel, touch, what the
  // screen must fill (the window's width, the height that the header
  // leaves, or the width or height of the room between the keys) and the
  // least share of it; whole: the multiple of 720x400
  // device pixels it shows, pixel for pixel, or none where no multiple
  // comes close (then it is the largest fit, smoothed).
  async 'the screen takes the room it has: a table of phones, a tablet and desktops'(page, site, browser) {
    const viewports = [
      { width: 390, height: 844, scale: 1, touch: true, fills: 'width', least: 0.95, whole: null },
      { width: 390, height: 844, scale: 2, touch: true, fills: 'width', least: 0.95, whole: null },
      { width: 390, height: 844, scale: 2.625, touch: true, fills: 'width', least: 0.95, whole: null },
      { width: 390, height: 844, scale: 3, touch: true, fills: 'width', least: 0.95, whole: null },
      { width: 390, height: 844, scale: 3.5, touch: true, fills: 'width', least: 0.95, whole: null },
      { width: 844, height: 390, scale: 3, touch: true, fills: 'height', least: 0.95, whole: null },
      { width: 667, height: 375, scale: 2, touch: true, fills: 'room beside the keys', least: 0.95, whole: null },
      { width: 820, height: 1180, scale: 2, touch: true, fills: 'width', least: 0.95, whole: null },
      { width: 1280, height: 800, scale: 1, touch: false, fills: 'width', least: 0.95, whole: null },
      { width: 1460, height: 900, scale: 1, touch: false, fills: 'width', least: 0.95, whole: 2 },
      { width: 1460, height: 900, scale: 2, touch: false, fills: 'width', least: 0.95, whole: 4 },
    ];
    await page.goto(site.url);
    for (const viewport of viewports) {
      const name = `${viewport.width}x${viewport.height} at ${viewport.scale}${viewport.touch ? ', touch' : ''}`;
      const context = await browser.newContext({ viewport: { width: viewport.width, height: viewport.height },
        deviceScaleFactor: viewport.scale, hasTouch: viewport.touch, isMobile: viewport.touch });
      const phone = await context.newPage();
      try {
        await openSamples(phone, site);
        await press(phone, 'Space');
        await waitForText(phone, 0, 69, 'DUZAZIDA');
        const seen = await phone.evaluate(() => {
          const box = (element) => element.getBoundingClientRect().toJSON();
          const canvas = document.getElementById('screen');
          return { screen: box(canvas), main: box(document.querySelector('main')),
            stage: box(document.getElementById('stage')), innerWidth, innerHeight,
            ratio: devicePixelRatio, rendering: getComputedStyle(canvas).imageRendering,
            keys: Array.from(document.querySelectorAll('.keys button')).map(box).filter((b) => b.width > 0) };
        });
        const { screen } = seen;
        console.log(`    ${name}: the screen is ${screen.width.toFixed(1)} x ${screen.height.toFixed(1)} CSS px ` +
          `(${seen.rendering})`);
        assert.strictEqual(seen.ratio, viewport.scale, `${name}: device pixel ratio`);
        assert.ok(screen.left >= -0.5 && screen.right <= seen.innerWidth + 0.5 && screen.top >= seen.main.top - 0.5 &&
          screen.bottom <= seen.innerHeight + 0.5, `${name}: the screen is in the window ${JSON.stringify(seen)}`);
        const share = {
          width: screen.width / seen.innerWidth,
          height: screen.height / seen.main.height,
          'room beside the keys': Math.max(screen.width / seen.stage.width, screen.height / seen.stage.height),
        }[viewport.fills];
        assert.ok(share >= viewport.least, `${name}: the screen fills ${(share * 100).toFixed(1)}% of the ` +
          `${viewport.fills}, less than ${viewport.least * 100}% ${JSON.stringify(seen)}`);
        assert.ok(Math.abs(screen.width / screen.height - 1.8) < 0.01, `${name}: in proportion`);
        if (viewport.whole) {
          assert.strictEqual(seen.rendering, 'pixelated', `${name}: pixel for pixel`);
          assert.strictEqual(Math.round(screen.width * seen.ratio * 100) / 100, 720 * viewport.whole, `${name}: width`);
          assert.strictEqual(Math.round(screen.height * seen.ratio * 100) / 100, 400 * viewport.whole, `${name}: height`);
        } else {
          assert.strictEqual(seen.rendering, 'auto', `${name}: smoothed between whole multiples`);
        }
        // The keys beside or right under the screen, never over it.
        const overlaps = (b) => b.left < screen.right - 0.5 && b.right > screen.left + 0.5 &&
          b.top < screen.bottom - 0.5 && b.bottom > screen.top + 0.5;
        for (const key of seen.keys) {
          assert.ok(!overlaps(key), `${name}: a key over the screen ${JSON.stringify(key)}`);
          assert.ok(key.left >= -0.5 && key.top >= -0.5 && key.right <= seen.innerWidth + 0.5 &&
            key.bottom <= seen.innerHeight + 0.5, `${name}: a key outside the window ${JSON.stringify(key)}`);
        }
        if (seen.keys.length > 0 && viewport.height > viewport.width) {
          const gap = Math.min(...seen.keys.map((b) => b.top)) - screen.bottom;
          assert.ok(gap >= 0 && gap <= 12, `${name}: the keys stand ${gap} px under the screen`);
        }
      } finally {
        await context.close();
      }
    }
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
    assert.strictEqual(await hasEnded(page), false);
    await press(page, 'Enter');
    await waitForStatus(page, 'exit status 0');
  },

  async 'beeps: 440 Hz square waves of 200 ms at the ends of the range and for codes without a tile'(page, site) {
    await openSamples(page, site);
    const tones = () => page.evaluate(() => window.tones.map((t) => ({ ...t })));
    const settle = async (count) => {
      await page.waitForFunction((n) => window.tones.length >= n && window.tones.every((t) => t.stop !== null),
        count, { timeout: DEADLINE_MS });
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
    assert.strictEqual(await hasEnded(page), false);
    await press(page, 'x');
    await waitForStatus(page, 'exit status 1');

    // Another file, with the picker: the program starts again from the banner.
    await page.setInputFiles('#file', { name: 'short.lvl', mimeType: 'application/octet-stream', buffer: Buffer.alloc(2049) });
    await waitForFreshBanner(page);
    assert.strictEqual(await hasEnded(page), false);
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
    await waitForFreshBanner(page);
    await press(page, 'x');
    await waitForText(page, 4, 0, 'caf\u0082.lvl is not a valid Zubaq level file!');

    // Files named as the program's information requests are files all the
    // same: opened, not answered with text the screen never shows.
    await page.setInputFiles('#file', { name: '--help', mimeType: 'application/octet-stream', buffer: Buffer.alloc(2049) });
    await waitForFreshBanner(page);
    await press(page, 'x');
    await waitForText(page, 4, 0, '--help is not a valid Zubaq level file!');
    await press(page, 'x');
    await waitForStatus(page, 'exit status 1');
    await page.setInputFiles('#file', { name: '--version', mimeType: 'application/octet-stream', buffer: samples });
    await waitForFreshBanner(page);
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    assert.strictEqual(await levelLine(page), '1 /  8');
  },

  async 'opened from disk, the page runs a file from the picker; an address says how to open its file'(page) {
    const url = 'file://' + path.resolve(siteDir, 'index.html');
    await page.goto(url + '?file=samples.lvl');
    assert.strictEqual(await page.textContent('#status'), 'a page opened from disk cannot fetch a file: choose it ' +
      'with "Open a level file", or serve the folder (scripts/web.sh --serve, or any static web server)');
    assert.strictEqual(await cells(page), null, 'nothing was started');
    await page.setInputFiles('#file', { name: 'samples.lvl', mimeType: 'application/octet-stream', buffer: samples });
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    assert.strictEqual(await levelLine(page), '1 /  8');
    // The samples come with the page.
    await page.click('#samples');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    assert.strictEqual(await page.textContent('#file-info'), 'samples.lvl: 8 levels');
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    expectCanvasIsExport(await snapshot(page), exportPng(1, ''), 'the samples from disk');
  },

  async 'keys from anywhere on the page but a field; the browser keeps its shortcuts'(page, site) {
    await openSamples(page, site);
    // Focus in a field: the key is the field's.
    await page.evaluate(() => { document.getElementById('go-level').disabled = false; });
    await page.focus('#go-level');
    await press(page, 'Space');
    await page.waitForTimeout(300);
    assert.strictEqual(rowText(await cells(page), 2, 0, 26), BANNER_PROMPT, 'no key from a field');
    // Focus on the page's body or on a control: the viewer's.
    await page.evaluate(() => document.activeElement.blur());
    await press(page, 'ArrowLeft');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    await page.focus('#samples');
    await press(page, 'ArrowRight');
    await waitForText(page, LEVEL_LINE.row, 70, '2 /  8');
    await press(page, 'ArrowLeft');
    await waitForText(page, LEVEL_LINE.row, 70, '1 /  8');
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
    await page.waitForTimeout(300);
    assert.strictEqual(await levelLine(page), '1 /  8', 'shortcuts are no keys for the viewer');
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

  async 'a link names a level and options: the canvas is that render export, and the address follows the screen'(page, site) {
    await page.goto(site.url + '?file=/fixtures/samples.lvl&level=6&keys=x2h');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForText(page, LEVEL_LINE.row, 70, '6 /  8');
    expectCanvasIsExport(await snapshot(page), exportPng(6, 'x2h'), 'level 6 after x 2 h');
    const query = () => Object.fromEntries(new URL(page.url()).searchParams);
    // The address names the state, the options in a fixed order.
    await page.waitForFunction(() => location.search.includes('keys=hx2'), null, { timeout: DEADLINE_MS });
    assert.deepStrictEqual(query(), { file: '/fixtures/samples.lvl', level: '6', keys: 'hx2' });

    await press(page, 'ArrowLeft', 'b', '1');
    await waitForText(page, LEVEL_LINE.row, 70, '5 /  8');
    await waitForPanel(page, 16, '1');
    await page.waitForFunction(() => location.search.includes('level=5&keys=bhx'), null, { timeout: DEADLINE_MS });
    assert.deepStrictEqual(query(), { file: '/fixtures/samples.lvl', level: '5', keys: 'bhx' });
    assert.strictEqual(await page.textContent('#panel-state'),
      'Level 5 of 8. Blinking on, hidden tiles hidden, X tiles shown, character set 1.');

    // That address, opened again, gives the same screen.
    await page.goto(page.url());
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForText(page, LEVEL_LINE.row, 70, '5 /  8');
    await expectBothBlinkPhasesAreExport(page, exportPng(5, 'bhx'), 'level 5 reopened from the address');
    // Back to the options a link leaves out: no keys in the address.
    await press(page, 'b', 'h', 'x');
    await page.waitForFunction(() => !location.search.includes('keys='), null, { timeout: DEADLINE_MS });
    assert.deepStrictEqual(query(), { file: '/fixtures/samples.lvl', level: '5' });
  },

  async 'the end of a run: in words and as the status, with Run again and one Open a level file'(page, site) {
    // A link to a level the file lacks fails as the viewer does, in the
    // viewer's words.
    await page.goto(site.url + '?file=/fixtures/samples.lvl&level=9');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForText(page, 4, 0, 'There is no level 9 in samples.lvl: its levels are 1 to 8.');
    await waitForText(page, 5, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForStatus(page, 'exit status 1');
    assert.strictEqual(await page.textContent('#ended-text'),
      'It ended with an error: There is no level 9 in samples.lvl: its levels are 1 to 8.');
    // A bad option in the address is a usage error at once, said in the
    // page's words, without the terminal's usage line.
    const wrong = [
      ['keys=bz', "The address's keys (keys=bz) cannot be used: 'z' is no view key; the view keys are b, h, x, 1 and 2."],
      ['level=x', "The address's level (level=x) cannot be used: the level must be a whole number from 1, not 'x'."],
    ];
    for (const [query, said] of wrong) {
      await page.goto(site.url + '?file=/fixtures/samples.lvl&' + query);
      await page.waitForFunction(() => document.body.classList.contains('ended'), null, { timeout: 10000 });
      assert.strictEqual(await page.textContent('#ended-text'), said);
      assert.strictEqual(await page.textContent('#exit-status'), 'Change the address, or open the file with the buttons.');
      assert.strictEqual(await shown(page, '#notice'), false, 'no usage line');
      assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'run-again', 'the focus at the end');
    }

    // A run that ends well: the keys that would do nothing are gone, the
    // screen dims, and the ways on are Run again and one Open.
    await openSamples(page, site);
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    await press(page, 'q', 'y');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForStatus(page, 'exit status 0');
    assert.strictEqual(await page.textContent('#ended-text'), 'The viewer has ended.');
    const controls = await shownControls(page);
    assert.strictEqual(controls.filter((text) => text === 'Open a level file').length, 1, controls.join(', '));
    assert.ok(controls.includes('Run again'), controls.join(', '));
    assert.ok(!controls.some((text) => /Any key/.test(text)), `no key of the run is offered (${controls.join(', ')})`);
    assert.ok(Number(await page.evaluate(() => getComputedStyle(document.getElementById('screen')).opacity)) < 1, 'dimmed');
    await page.click('#run-again');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    assert.strictEqual(await hasEnded(page), false);
    assert.strictEqual(await shown(page, '#ended'), false);
    assert.strictEqual(await page.evaluate(() => getComputedStyle(document.getElementById('screen')).opacity), '1');
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    assert.strictEqual(await levelLine(page), '1 /  8');
  },

  async 'go to a level: the run starts again there with the view keys of the screen, as --level N --keys KEYS'(page, site) {
    await openSamples(page, site);
    await press(page, 'Space');
    await waitForText(page, 0, 69, 'DUZAZIDA');
    await press(page, 'b', 'x', '2');
    await waitForPanel(page, 16, '2');
    // The option keys say their state, as the panel shows it.
    await page.waitForFunction(() => document.querySelector('[data-option="blink"] .state').textContent === 'on');
    assert.deepStrictEqual(await page.evaluate(() => Array.from(document.querySelectorAll('[data-option]'))
      .map((button) => [button.querySelector('.state').textContent, button.getAttribute('aria-pressed')])),
    [['on', 'true'], ['off', 'false'], ['on', 'true'], ['\u00a0', 'false'], ['in use', 'true']]);
    // A level the file lacks is refused by the field itself.
    await page.evaluate(() => { document.getElementById('go-level').value = '9'; });
    await page.click('#go-button');
    await page.waitForTimeout(300);
    assert.strictEqual(await levelLine(page), '1 /  8', 'still the run on the screen');

    await page.evaluate(() => { document.getElementById('go-level').value = ''; });
    await page.focus('#go-level');
    await press(page, '6', 'Enter');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForText(page, LEVEL_LINE.row, 70, '6 /  8');
    await expectBothBlinkPhasesAreExport(page, exportPng(6, 'bx2'), 'level 6 after Go');
    assert.deepStrictEqual(Object.fromEntries(new URL(page.url()).searchParams),
      { file: '/fixtures/samples.lvl', level: '6', keys: 'bx2' });
  },

  async 'a pack\'s site: the atlas with --viewer, served, shows its thumbnails at their own size and opens each level\'s viewer link at that level'(page) {
    const atlas = path.join(work, 'atlas');
    childProcess.execFileSync(levelTool, ['atlas', samplesPath, '-o', atlas, '--viewer'], { stdio: 'inherit' });
    const served = await serveSite(atlas);
    try {
      await page.goto(served.url + 'index.html');
      // Every thumbnail is shown at the size it was made, pixel for pixel.
      await page.waitForFunction(() => Array.from(document.images).every((image) => image.complete), null, { timeout: DEADLINE_MS });
      const thumbnails = await page.evaluate(() => Array.from(document.querySelectorAll('figure img')).map((image) => ({
        src: image.getAttribute('src'), natural: [image.naturalWidth, image.naturalHeight],
        shown: [image.width * devicePixelRatio, image.height * devicePixelRatio],
      })));
      assert.strictEqual(thumbnails.length, 8);
      for (const thumbnail of thumbnails) {
        assert.deepStrictEqual(thumbnail.shown, thumbnail.natural, `${thumbnail.src} is shown at its own size`);
      }
      const links = await page.evaluate(() => Array.from(document.querySelectorAll('#level-7 .viewer a'))
        .map((a) => ({ text: a.textContent, href: a.getAttribute('href') })));
      assert.deepStrictEqual(links.map((l) => l.text), ['set 1', 'set 2']);
      // Each link is named for its level and set, for those who hear them
      // listed: no two links of the gallery share a name.
      const named = await page.evaluate(() => Array.from(document.querySelectorAll('a')).map((a) => [
        (a.getAttribute('aria-label') || a.textContent || Array.from(a.querySelectorAll('img')).map((i) => i.alt).join(' '))
          .trim(), a.getAttribute('href')]));
      const targets = new Map();
      for (const [name, href] of named) targets.set(name, new Set([...(targets.get(name) || []), href]));
      assert.deepStrictEqual([...targets].filter(([, hrefs]) => hrefs.size > 1).map(([name]) => name), [],
        'one name for links to different places');
      const names = named.map(([name]) => name);
      for (const name of ['Level 7 full screen, set 2', 'Level 7 in the viewer, set 1']) assert.ok(names.includes(name), name);
      for (const [link, keys] of [[links[0], ''], [links[1], '2']]) {
        await page.goto(served.url + 'index.html');
        await page.click(`#level-7 .viewer a[href="${link.href}"]`);
        await waitForText(page, 2, 0, BANNER_PROMPT);
        assert.strictEqual(await page.textContent('#file-info'), 'samples.lvl: 8 levels');
        await press(page, 'Space');
        await waitForText(page, LEVEL_LINE.row, 70, '7 /  8');
        expectCanvasIsExport(await snapshot(page), exportPng(7, keys), `level 7 from the atlas, keys "${keys}"`);
      }
      // The site's pages ask for nothing the site does not have.
      assert.deepStrictEqual(served.missing, [], 'asked for but not in the site');
    } finally {
      await served.close();
    }
  },

  // Names that a link must carry whole (# and ? are legal in file names),
  // each run through atlas --viewer and followed in the browser: the
  // browser resolves the link, the server finds the file by the bytes it
  // is asked for, and the viewer shows the level named.
  async 'a pack\'s site for any file name: each viewer link opens its file at its level, and the address reopens it'(page) {
    const names = [
      ['a hash', Buffer.from('PACK#2.LVL'), 'PACK#2.LVL'],
      ['a question mark', Buffer.from('what?.lvl'), 'what?.lvl'],
      ['an ampersand', Buffer.from('this&that.lvl'), 'this&that.lvl'],
      ['a percent escape', Buffer.from('x%41.lvl'), 'x%41.lvl'],
      ['a space', Buffer.from('two words.lvl'), 'two words.lvl'],
      ['HTML\'s own characters', Buffer.from('<"&\'>.lvl'), '<"&\'>.lvl'],
      ['a byte that is not UTF-8', Buffer.from('bad\xff.lvl', 'latin1'), 'bad\ufffd.lvl'],
      ['a leading dash', Buffer.from('-dash.lvl'), '-dash.lvl'],
    ];
    for (const [index, [what, bytes, shownName]] of names.entries()) {
      const folder = path.join(work, `names-${index}`);
      if (!fs.existsSync(folder)) {
        fs.mkdirSync(folder);
        fs.writeFileSync(Buffer.concat([Buffer.from(folder + '/'), bytes]), samples);
        // The name goes to the tool as bytes, through the shell's glob.
        childProcess.execFileSync('/bin/sh', ['-c', 'cd "$1" && "$0" atlas ./*.* -o site --viewer --quiet',
          path.resolve(levelTool), folder], { stdio: 'inherit' });
      }
      const served = await serveSite(path.join(folder, 'site'));
      try {
        await page.goto(served.url + 'index.html');
        assert.strictEqual(await shown(page, '#disk-note'), false, `${what}: no note for a served site`);
        await page.click('#level-3 .viewer a');
        await waitForText(page, 2, 0, BANNER_PROMPT);
        assert.strictEqual(await page.textContent('#file-info'), `${shownName}: 8 levels`, what);
        await press(page, 'Space');
        await waitForText(page, LEVEL_LINE.row, 70, '3 /  8');
        // The viewer of a pack leads back to the level in its gallery, and
        // offers no samples.
        assert.strictEqual(await page.evaluate(() => document.getElementById('gallery').href),
          served.url + 'index.html#level-3', what);
        assert.strictEqual(await shown(page, '#samples'), false, what);
        await press(page, 'ArrowRight');
        await page.waitForFunction(() => new URLSearchParams(location.search).get('level') === '4');
        await page.goto(page.url());
        await waitForText(page, 2, 0, BANNER_PROMPT);
        await press(page, 'Space');
        await waitForText(page, LEVEL_LINE.row, 70, '4 /  8');
        assert.strictEqual(await page.textContent('#file-info'), `${shownName}: 8 levels`, `${what}: the address`);
      } finally {
        await served.close();
      }
    }
    // A pack's site opened from disk: the gallery says what needs a
    // server, and the viewer tells a visitor what to do.
    const site = path.join(work, 'names-0', 'site');
    await page.goto('file://' + path.join(site, 'index.html'));
    assert.strictEqual(await shown(page, '#disk-note'), true);
    await page.goto('file://' + path.join(site, 'viewer', 'index.html'));
    assert.strictEqual(await page.textContent('#status'), 'Your browser does not let a page opened from disk read the ' +
      'levels. Choose the file PACK#2.LVL (in the folder above this page) with "Open a level file", or open this site ' +
      'from a web server.');
    assert.strictEqual(await shown(page, '#samples-here'), false);
  },

  async 'the page names the file and its levels, opens the samples, reads the panel out and runs again'(page, site) {
    await page.goto(site.url);
    assert.strictEqual(await page.textContent('#file-info'), '');
    // Without a file, the invitation stands where the screen will be.
    const invitation = await page.evaluate(() => {
      const box = (element) => element.getBoundingClientRect();
      const screen = box(document.getElementById('screen'));
      const inside = (element) => { const b = box(element); return b.top >= screen.top && b.bottom <= screen.bottom; };
      return Array.from(document.querySelectorAll('#invitation p, #invitation .button'))
        .filter((element) => element.textContent.trim() !== '' && getComputedStyle(element).visibility === 'visible')
        .map((element) => [element.textContent.trim(), inside(element)]);
    });
    assert.deepStrictEqual(invitation.filter(([, inside]) => !inside), [], 'the invitation is on the screen');
    assert.deepStrictEqual(invitation.map(([text]) => text).slice(2), ['Open a level file', 'Try the sample levels',
      'or drop a file here']);
    assert.ok(invitation[0][0].startsWith('A viewer for Zubaq level files'), invitation[0][0]);
    // Large enough to tap.
    assert.deepStrictEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#invitation .button'))
      .map((button) => button.getBoundingClientRect().height >= 44)), [true, true]);
    await page.click('#samples-here');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    assert.strictEqual(await page.textContent('#file-info'), 'samples.lvl: 8 levels');
    assert.strictEqual(await page.title(), 'samples.lvl (8 levels) - DUZAZIDA - Zubaq level viewer');
    assert.strictEqual(new URL(page.url()).searchParams.get('file'), 'samples.lvl');
    assert.strictEqual(await page.getAttribute('#panel-state', 'aria-live'), 'polite');
    await press(page, 'Space');
    await page.waitForFunction(() => document.getElementById('panel-state').textContent ===
      'Level 1 of 8. Blinking off, hidden tiles shown, X tiles hidden, character set 1.', null, { timeout: DEADLINE_MS });
    await press(page, 'ArrowRight', 'x', '2');
    await page.waitForFunction(() => document.getElementById('panel-state').textContent ===
      'Level 2 of 8. Blinking off, hidden tiles shown, X tiles shown, character set 2.', null, { timeout: DEADLINE_MS });
    assert.deepStrictEqual(Object.fromEntries(new URL(page.url()).searchParams), { file: 'samples.lvl', level: '2', keys: 'x2' });

    // The end: its Open a level file opens the picker.
    await press(page, 'q', 'y');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    await press(page, 'Space');
    await waitForStatus(page, 'exit status 0');
    const chooser = page.waitForEvent('filechooser', { timeout: DEADLINE_MS });
    await page.click('#ended label.open');
    await chooser;
  },

  async 'the controls stay where they are when a file is opened'(page, site) {
    await page.goto(site.url);
    const places = () => page.evaluate(() => Array.from(document.querySelectorAll('header .controls > *'))
      .map((element) => [element.id || element.className, element.getBoundingClientRect().left,
        element.getBoundingClientRect().top]));
    const before = await places();
    await page.setInputFiles('#file', { name: 'a rather long name for a level file, to take room.lvl',
      mimeType: 'application/octet-stream', buffer: samples });
    await waitForText(page, 2, 0, BANNER_PROMPT);
    assert.strictEqual(await page.textContent('#file-info'), 'a rather long name for a level file, to take room.lvl: 8 levels');
    assert.deepStrictEqual(await places(), before);
  },

  async 'every control is labelled and reached with Tab; full screen and back; the legend names the keys'(page, site) {
    await openSamples(page, site);
    const controls = await page.evaluate(() => Array.from(document.querySelectorAll('button, input, canvas'))
      .filter((element) => element.getClientRects().length > 0)
      .map((element) => ({ id: element.id, name: element.getAttribute('aria-label') ||
        (element.labels && element.labels[0] ? element.labels[0].textContent : element.textContent).trim() })));
    for (const control of controls) assert.ok(control.name, `${JSON.stringify(control)} has a name`);
    const reached = [];
    await page.evaluate(() => document.activeElement.blur());
    for (let i = 0; i < controls.length + 2; i++) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement.id));
    }
    for (const id of ['file', 'samples', 'screen']) assert.ok(reached.includes(id), `Tab reaches #${id} (${reached})`);
    // Full screen, and back.
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === document.documentElement &&
      document.getElementById('fullscreen').textContent === 'Leave full screen', null, { timeout: DEADLINE_MS });
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === null &&
      document.getElementById('fullscreen').textContent === 'Full screen', null, { timeout: DEADLINE_MS });
    // The keys go to the screen again.
    assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'screen');
    const legend = await page.textContent('#legend');
    for (const word of ['level', 'blinking', 'hidden tiles', 'X tiles', 'character set', 'quit']) {
      assert.ok(legend.includes(word), `the legend names ${word}`);
    }
  },

  async 'a file of more levels than the viewer counts gets the tools\' notice'(page, site) {
    await page.goto(site.url + '?file=/fixtures/big.lvl');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    assert.strictEqual(await page.textContent('#notice'),
      'big.lvl: warning: the file holds 32768 levels; the viewer shows only the first 32767');
    assert.strictEqual(await page.textContent('#file-info'), 'big.lvl: 32767 levels');
    await press(page, 'ArrowLeft');
    await waitForText(page, LEVEL_LINE.row, 69, ' 1 / 32767');
    await press(page, 'ArrowLeft');
    await page.waitForFunction(() => document.getElementById('panel-state').textContent.startsWith('Level 1 of 32767.'),
      null, { timeout: DEADLINE_MS });
    // A file of the viewer's count gets none.
    await page.goto(site.url + '?file=/fixtures/samples.lvl');
    await waitForText(page, 2, 0, BANNER_PROMPT);
    assert.strictEqual(await page.isVisible('#notice'), false);
  },
};

// Touch, on a phone held upright and sideways: everything by the
// on-screen keys, the screen within the width.
function touchTest(width, height) {
  return {
    context: { viewport: { width, height }, hasTouch: true, isMobile: true },
    async run(page, site) {
      await openSamples(page, site);
      const tap = (key) => page.locator(`.keys button[data-key="${key}"]`).tap();
      const layout = await page.evaluate(() => {
        const box = (element) => element.getBoundingClientRect();
        return { screen: box(document.getElementById('screen')).toJSON(), innerWidth, innerHeight,
          keys: Array.from(document.querySelectorAll('.keys button')).map((b) => box(b).toJSON()) };
      });
      const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= layout.innerWidth + 0.5 && b.bottom <= layout.innerHeight + 0.5;
      assert.ok(inside(layout.screen), `the screen is in the window (${JSON.stringify(layout.screen)})`);
      assert.ok(layout.screen.width >= Math.min(layout.innerWidth, 720) * 0.6, `the screen uses the width (${layout.screen.width})`);
      assert.strictEqual(layout.keys.length, 12);
      for (const key of layout.keys) assert.ok(inside(key), `an on-screen key is in the window (${JSON.stringify(key)})`);
      // Every control one can tap is big enough for a thumb.
      const small = await page.evaluate(() => Array.from(document.querySelectorAll('button, a, label.button, input:not([type=file])'))
        .filter((element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility === 'visible')
        .map((element) => ({ what: element.id || element.textContent.trim(), box: element.getBoundingClientRect().toJSON() }))
        .filter((control) => control.box.width < 44 || control.box.height < 44));
      assert.deepStrictEqual(small, [], 'controls smaller than 44 x 44');

      await tap(' ');
      await waitForText(page, 0, 69, 'DUZAZIDA');
      await tap('ArrowRight');
      await tap('ArrowRight');
      await tap('ArrowLeft');
      await waitForText(page, LEVEL_LINE.row, 70, '2 /  8');
      await tap('x');
      await tap('2');
      await tap('h');
      await waitForPanel(page, 16, '2');
      await waitForPanel(page, 10, 'ON');
      expectCanvasIsExport(await snapshot(page), exportPng(2, 'x2h'), 'level 2 after the on-screen x 2 h');
      await tap('1');
      await tap('b');
      await waitForPanel(page, 7, 'ON');
      await waitForPanel(page, 16, '1');

      await tap('q');
      await waitForText(page, 24, 23, 'Are you sure (Y/N)?');
      await tap('n');
      await waitForText(page, 24, 23, '\u00b2'.repeat(19));
      await tap('Escape');
      await waitForText(page, 24, 23, 'Are you sure (Y/N)?');
      await tap('y');
      await waitForText(page, 2, 0, BANNER_PROMPT);
      await tap(' ');
      await waitForStatus(page, 'exit status 0');
    },
  };
}

tests['touch, upright (390x844): the on-screen keys past the banner, through levels, options and the quit prompt'] =
  touchTest(390, 844);
tests['touch, sideways (844x390): the on-screen keys past the banner, through levels, options and the quit prompt'] =
  touchTest(844, 390);

const helpers = { DEADLINE_MS, waitForText, waitForPanel, waitForStatus, press, openSamples, levelLine, cells, rowText,
  snapshot, exportPng, exportFile, expectCanvasIsExport, readPng, BANNER_PROMPT, LEVEL_LINE, samples, samplesPath, levelTool, work };
Object.assign(tests, appTests(helpers), pictureTests(helpers));

// The tests that run in Firefox too: the walk with the pixels, the quit
// prompt, the beeps, the links and the app's.
const IN_FIREFOX = ['the screen takes', 'levels and options', 'the quit prompt', 'beeps', 'a link names a level',
  'go to a level', 'the end of a run', 'a pack\'s site for any file name', 'a phone held upright', 'readers hear',
  'mute', 'a screen\'s picture is', 'an address of this site', 'a served 1 GiB', 'an app: its manifest'];

async function runTests(engine, browser, site, names) {
  let failures = 0;
  for (const name of names) {
    const test = typeof tests[name] === 'function' ? { run: tests[name] } : tests[name];
    const run = (page) => test.run(page, site, browser);
    const context = await browser.newContext(test.context || { viewport: { width: 900, height: 560 } });
    await context.addInitScript(toneSpy);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    const started = Date.now();
    try {
      await run(page);
      assert.deepStrictEqual(errors, [], 'no errors on the page');
      console.log(`ok - ${engine}: ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failures += 1;
      console.log(`FAILED - ${engine}: ${name}\n${error.stack || error}`);
    } finally {
      await context.close();
    }
  }
  return failures;
}

async function main() {
  const record = samples.subarray(0, 2048);
  // Another site, that lets any page read its levels.
  const otherSite = await serveSite(work, {
    '/samples.lvl': (request, response) => {
      response.setHeader('Access-Control-Allow-Origin', '*');
      response.setHeader('Access-Control-Allow-Headers', 'Range');
      if (request.method === 'OPTIONS') {
        response.writeHead(204);
        response.end();
      } else {
        sendBytes(request, response, samples);
      }
    },
  });
  const redirect = (to) => (request, response) => {
    response.writeHead(302, { Location: to() });
    response.end();
  };
  // A 1 GiB level file, the samples at its start and then a hole, served
  // by range: what the page asked for is counted.
  const sparse = path.join(work, 'served-sparse.lvl');
  fs.writeFileSync(sparse, samples);
  fs.truncateSync(sparse, 1024 * 1024 * 1024);
  const served = { bytes: 0 };
  const site = await serveSite(siteDir, {
    '/fixtures/samples.lvl': samples,
    '/fixtures/big.lvl': Buffer.concat(Array.from({ length: 32768 }, () => record)),
    '/fixtures/moved.lvl': redirect(() => '/fixtures/samples.lvl'),
    '/fixtures/elsewhere.lvl': redirect(() => otherSite.url + 'samples.lvl'),
    '/fixtures/sparse.lvl': (request, response) => {
      const range = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range || '');
      if (!range) {
        response.writeHead(500);
        response.end();
        return;
      }
      const size = fs.statSync(sparse).size;
      const start = Number(range[1]);
      const end = Math.min(Number(range[2]), size - 1);
      const bytes = Buffer.alloc(end - start + 1);
      const fd = fs.openSync(sparse, 'r');
      fs.readSync(fd, bytes, 0, bytes.length, start);
      fs.closeSync(fd);
      served.bytes += bytes.length;
      response.writeHead(206, { 'Content-Range': `bytes ${start}-${end}/${size}` });
      response.end(bytes);
    },
  });
  site.served = served;
  const only = process.env.BROWSER_TEST_FILTER || '';
  const names = Object.keys(tests).filter((name) => name.includes(only));
  let failures = 0;
  const chromium = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
  failures += await runTests('chromium', chromium, site, names);
  await chromium.close();
  const firefox = await launchFirefox({
    'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0, 'media.autoplay.block-webaudio': false,
  });
  failures += await runTests('firefox', firefox, site, names.filter((name) => IN_FIREFOX.some((w) => name.startsWith(w))));
  await firefox.close();
  await site.close();
  await otherSite.close();
  fs.rmSync(work, { recursive: true, force: true });
  console.log(failures === 0 ? 'browser tests: all passed' : `browser tests: ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
