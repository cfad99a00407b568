// The page as an app for everyone, in both engines: read on a phone held
// upright (zoom, swipe, the header's count), heard by a screen reader and
// used from the keyboard, installed and offline, quiet when asked, its
// screen saved, and any file size. Run by viewer_test.js, whose helpers
// they are given.
'use strict';
const assert = require('assert');

// Pointer events of a finger on the screen at fractions of its box:
// steps of [type, fx, fy, pointer].
async function touchScreen(page, steps) {
  await page.evaluate((list) => {
    const canvas = document.getElementById('screen');
    for (const [type, fx, fy, id] of list) {
      const box = canvas.getBoundingClientRect();
      canvas.dispatchEvent(new PointerEvent(type, { pointerId: id || 1, pointerType: 'touch', isPrimary: (id || 1) === 1,
        clientX: box.left + box.width * fx, clientY: box.top + box.height * fy, bubbles: true, cancelable: true }));
    }
  }, steps);
}

function appTests(h) {
  const { waitForText, waitForPanel, press, openSamples, levelLine, BANNER_PROMPT, LEVEL_LINE } = h;
  const screenBox = (page) => page.evaluate(() => document.getElementById('screen').getBoundingClientRect().toJSON());

  return {
    async 'a phone held upright: double tap zooms to readable rows, pixel for pixel, and back; a pinch too; swipes step levels'(page, site, browser) {
      for (const scale of [2, 3]) {
        const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: scale,
          hasTouch: true, isMobile: true });
        const phone = await context.newPage();
        try {
          await openSamples(phone, site);
          await press(phone, 'Space');
          await waitForText(phone, 0, 69, 'DUZAZIDA');
          const before = await screenBox(phone);
          assert.ok(before.height / 25 < 10, `fitted rows are ${before.height / 25} px`);
          // A double tap near the panel: rows of 16 CSS px at least, at a
          // whole multiple of device pixels, the tapped spot still under
          // the finger, the keys where they were.
          const keysBefore = await phone.evaluate(() => document.getElementById('keys-levels').getBoundingClientRect().top);
          await touchScreen(phone, [['pointerdown', 0.9, 0.3], ['pointerup', 0.9, 0.3],
            ['pointerdown', 0.9, 0.3], ['pointerup', 0.9, 0.3]]);
          const zoomed = await screenBox(phone);
          const row = zoomed.height / 25;
          assert.ok(row >= 16, `${scale}x: a zoomed text row is ${row} CSS px`);
          assert.strictEqual(Math.round(zoomed.width * scale * 1000) % (720 * 1000), 0, `${scale}x: a whole multiple`);
          assert.strictEqual(await phone.evaluate(() => getComputedStyle(document.getElementById('screen')).imageRendering),
            'pixelated');
          const spot = { x: before.left + before.width * 0.9, y: before.top + before.height * 0.3 };
          assert.ok(Math.abs((spot.x - zoomed.left) / zoomed.width - 0.9) < 0.02 &&
            Math.abs((spot.y - zoomed.top) / zoomed.height - 0.3) < 0.02, `${scale}x: zoomed where tapped`);
          assert.strictEqual(await phone.evaluate(() => document.getElementById('keys-levels').getBoundingClientRect().top),
            keysBefore, 'the keys stay');
          // Dragging pans; no swipe while zoomed.
          await touchScreen(phone, [['pointerdown', 0.5, 0.5], ['pointermove', 0.7, 0.5], ['pointerup', 0.7, 0.5]]);
          const panned = await screenBox(phone);
          assert.ok(panned.left > zoomed.left, 'dragged to the right');
          assert.strictEqual(await levelLine(phone), '1 /  8');
          await touchScreen(phone, [['pointerdown', 0.5, 0.5], ['pointerup', 0.5, 0.5],
            ['pointerdown', 0.5, 0.5], ['pointerup', 0.5, 0.5]]);
          assert.deepStrictEqual(await screenBox(phone), before, 'a double tap goes back');
          // A pinch settles at a whole multiple.
          await touchScreen(phone, [['pointerdown', 0.4, 0.5, 1], ['pointerdown', 0.6, 0.5, 2],
            ['pointermove', 0.2, 0.5, 1], ['pointermove', 0.8, 0.5, 2], ['pointerup', 0.2, 0.5, 1], ['pointerup', 0.8, 0.5, 2]]);
          const pinched = await screenBox(phone);
          assert.ok(pinched.width > before.width * 1.5, `pinched to ${pinched.width}`);
          assert.strictEqual(Math.round(pinched.width * scale * 1000) % (720 * 1000), 0, `${scale}x: pinched to a whole multiple`);
          await touchScreen(phone, [['pointerdown', 0.5, 0.5], ['pointerup', 0.5, 0.5],
            ['pointerdown', 0.5, 0.5], ['pointerup', 0.5, 0.5]]);
          // Swipes: left for the next level, right for the previous.
          await touchScreen(phone, [['pointerdown', 0.8, 0.5], ['pointermove', 0.5, 0.52], ['pointerup', 0.2, 0.52]]);
          await waitForText(phone, LEVEL_LINE.row, 70, '2 /  8');
          await touchScreen(phone, [['pointerdown', 0.8, 0.5], ['pointerup', 0.2, 0.5]]);
          await waitForText(phone, LEVEL_LINE.row, 70, '3 /  8');
          await touchScreen(phone, [['pointerdown', 0.2, 0.5], ['pointerup', 0.8, 0.5]]);
          await waitForText(phone, LEVEL_LINE.row, 70, '2 /  8');
          // A move mostly down is no swipe.
          await touchScreen(phone, [['pointerdown', 0.5, 0.1], ['pointerup', 0.6, 0.9]]);
          await phone.waitForTimeout(300);
          assert.strictEqual(await levelLine(phone), '2 /  8');
          // The level keys are the largest, and the word on turning is said.
          const sizes = await phone.evaluate(() => Array.from(document.querySelectorAll('.keys button'))
            .map((b) => [b.dataset.key, b.getBoundingClientRect().height]));
          const levelKeys = sizes.filter(([key]) => key.startsWith('Arrow')).map(([, height]) => height);
          const others = sizes.filter(([key]) => !key.startsWith('Arrow')).map(([, height]) => height);
          assert.ok(Math.min(...levelKeys) > Math.max(...others), JSON.stringify(sizes));
          // Once, on a touch screen (Firefox's emulation here is of the size
          // only, and its pages share one profile).
          if (scale === 2 && await phone.evaluate(() => window.duzazidaLayout.touch)) assert.ok(await phone.evaluate(() => document.getElementById('hint').getClientRects().length > 0));
        } finally {
          await context.close();
        }
      }
    },

    async 'the header always shows the level count, a 200-character name too; an empty file holds 0 levels'(page, site, browser) {
      const name = 'n'.repeat(196) + '.lvl';
      for (const viewport of [{ width: 390, height: 844 }, { width: 667, height: 375 }, { width: 820, height: 1180 },
        { width: 1920, height: 1080 }]) {
        const context = await browser.newContext({ viewport });
        const tab = await context.newPage();
        try {
          await tab.goto(site.url);
          for (const [file, bytes, count] of [[name, h.samples, ': 8 levels'], ['samples.lvl', h.samples, ': 8 levels'],
            ['empty.lvl', Buffer.alloc(0), ': 0 levels']]) {
            await tab.setInputFiles('#file', { name: file, mimeType: 'application/octet-stream', buffer: bytes });
            await waitForText(tab, 2, 0, BANNER_PROMPT);
            const seen = await tab.evaluate(() => {
              const box = (id) => document.getElementById(id).getBoundingClientRect();
              const count = box('file-count');
              return { count: document.getElementById('file-count').textContent, right: count.right,
                left: count.left, width: count.width, clip: box('file-info').right, innerWidth };
            });
            assert.strictEqual(seen.count, count, `${viewport.width}: ${file}`);
            assert.ok(seen.width > 0 && seen.right <= seen.clip + 0.5 && seen.right <= seen.innerWidth + 0.5,
              `${viewport.width}: the count of ${file.slice(0, 12)}... is seen whole ${JSON.stringify(seen)}`);
          }
        } finally {
          await context.close();
        }
      }
    },
  };
}

module.exports = { appTests, touchScreen };
