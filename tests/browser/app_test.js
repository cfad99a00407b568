// The page as an app for everyone, in both engines: read on a phone held
// upright (zoom, swipe, the header's count), heard by a screen reader and
// used from the keyboard, installed and offline, quiet when asked, and any
// file size. Run by viewer_test.js, whose helpers they are given.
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

    async 'readers hear the screen: its rows as text, each key wait\'s question, the quit prompt, and the focus at the end'(page, site) {
      const waitForSaid = (text) => page.waitForFunction((t) => document.getElementById('said').textContent === t, text,
        { timeout: 10000 });
      await page.goto(site.url + '?file=/fixtures/missing.lvl');
      await waitForSaid('DUZAZIDA - Zubaq level viewer Press any key to continue.');
      assert.ok((await page.textContent('#screen-text')).split('\n')[2] === BANNER_PROMPT);
      assert.strictEqual(await page.getAttribute('#said', 'aria-live'), 'assertive');
      await press(page, 'x');
      await waitForSaid("Can't find missing.lvl! Press any key to continue.");
      await press(page, 'x');
      await h.waitForStatus(page, 'exit status 1');
      assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'run-again');

      await openSamples(page, site);
      await press(page, 'Space');
      await page.waitForFunction(() => document.getElementById('panel-state').textContent.startsWith('Level 1 of 8.'),
        null, { timeout: 10000 });
      // The screen's text holds the panel as the screen shows it.
      const rows = (await page.textContent('#screen-text')).split('\n');
      assert.strictEqual(rows.length, 25);
      assert.strictEqual(rows[0].slice(69, 77), 'DUZAZIDA');
      assert.strictEqual(rows[4].slice(69).trim(), '1 /  8');
      await press(page, 'Escape');
      await waitForSaid('Are you sure (Y/N)?');
      await press(page, 'n');
      await page.waitForTimeout(200);
      await press(page, 'q');
      await waitForText(page, 24, 23, 'Are you sure (Y/N)?');
      await waitForSaid('Are you sure (Y/N)?');
      await press(page, 'y');
      await waitForSaid('DUZAZIDA - Zubaq level viewer Press any key to continue.');
      await press(page, 'Space');
      await h.waitForStatus(page, 'exit status 0');
      assert.strictEqual(await page.textContent('#ended-text'), 'The viewer has ended.');
      assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'run-again', 'the focus on Run again');
    },

    async 'the focus ring of the screen is inside it and stands out 3:1 against black and the frame'(page, site) {
      await openSamples(page, site);
      await page.evaluate(() => document.activeElement.blur());
      // Tab to the screen, so that the ring shows.
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press('Tab');
        if (await page.evaluate(() => document.activeElement.id === 'screen')) break;
      }
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.getElementById('screen'));
        return { visible: document.getElementById('screen').matches(':focus-visible'), color: style.outlineColor,
          width: parseFloat(style.outlineWidth), offset: parseFloat(style.outlineOffset), style: style.outlineStyle };
      });
      assert.ok(ring.visible, 'focus-visible');
      assert.ok(ring.style !== 'none' && ring.width >= 2 && ring.offset <= -ring.width, JSON.stringify(ring));
      const luminance = (rgb) => {
        const [r, g, b] = rgb.map((c) => { const v = c / 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const contrast = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
      const colour = ring.color.match(/\d+/g).slice(0, 3).map(Number);
      for (const [what, against] of [['black', [0, 0, 0]], ['the frame\'s brown', [0xAA, 0x55, 0x00]]]) {
        assert.ok(contrast(colour, against) >= 3, `${contrast(colour, against).toFixed(2)}:1 against ${what}`);
      }
    },

    async 'mute: remembered, no tone while muted, the beep still shown; the audio is suspended when quiet'(page, site) {
      await openSamples(page, site);
      await press(page, 'Space');
      await waitForText(page, 0, 69, 'DUZAZIDA');
      // A beep at the first level: heard, then the audio goes quiet.
      await press(page, 'ArrowLeft');
      await page.waitForFunction(() => window.tones.length === 1 && window.tones[0].stop !== null, null, { timeout: 10000 });
      await page.waitForFunction(() => window.duzazidaPage.audioState() === 'suspended', null, { timeout: 15000 });
      await page.click('#sound');
      assert.strictEqual(await page.getAttribute('#sound', 'aria-pressed'), 'true');
      await page.focus('#screen');
      await page.evaluate(() => {
        window.beepSeen = false;
        new MutationObserver(() => { if (document.getElementById('sound').classList.contains('beeping')) window.beepSeen = true; })
          .observe(document.getElementById('sound'), { attributes: true });
      });
      await press(page, 'ArrowLeft');
      await page.waitForFunction(() => window.beepSeen, null, { timeout: 10000 });
      await page.waitForFunction(() => !document.getElementById('sound').classList.contains('beeping'), null, { timeout: 10000 });
      assert.strictEqual(await page.evaluate(() => window.tones.length), 1, 'no tone while muted');
      // Remembered on the next visit.
      await openSamples(page, site);
      assert.strictEqual(await page.getAttribute('#sound', 'aria-pressed'), 'true');
      await page.click('#sound');
      assert.strictEqual(await page.getAttribute('#sound', 'aria-pressed'), 'false');
    },

    async 'a 1 GiB file is read a record at a time: the renderer\'s memory stays near that of a small file'(page, site, browser) {
      const fs = require('fs');
      const big = h.work + '/big-sparse.lvl';
      fs.writeFileSync(big, h.samples);
      fs.truncateSync(big, 1024 * 1024 * 1024);
      const small = h.work + '/small.lvl';
      fs.writeFileSync(small, h.samples);
      // The resident memory of every renderer (this test's page is the only
      // one open), in MiB, once the file's first level is on the screen.
      const rendererMiB = async (file, count) => {
        const context = await browser.newContext({ viewport: { width: 900, height: 560 } });
        const tab = await context.newPage();
        try {
          await tab.goto(site.url);
          await tab.setInputFiles('#file', file);
          await waitForText(tab, 2, 0, BANNER_PROMPT);
          assert.strictEqual(await tab.textContent('#file-count'), count);
          await press(tab, 'Space');
          await waitForText(tab, LEVEL_LINE.row, 69, count === ': 8 levels' ? ' 1 /  8' : ' 1 / 32767');
          // A level far into the file, read from its slice.
          await press(tab, 'ArrowLeft', 'ArrowRight', 'ArrowRight');
          await waitForText(tab, LEVEL_LINE.row, 69, count === ': 8 levels' ? ' 3 /  8' : ' 3 / 32767');
          return await require('./browser.js').rendererMemoryMiB(browser);
        } finally {
          await context.close();
        }
      };
      const smallMiB = await rendererMiB(small, ': 8 levels');
      const bigMiB = await rendererMiB(big, ': 32767 levels');
      console.log(`    renderer memory: ${smallMiB.toFixed(0)} MiB with 16 KiB, ${bigMiB.toFixed(0)} MiB with 1 GiB`);
      assert.ok(bigMiB < smallMiB + 64, `${bigMiB.toFixed(0)} MiB with 1 GiB against ${smallMiB.toFixed(0)} MiB with 16 KiB`);
      fs.rmSync(big);
    },

    async 'an address of this site is followed where the site moves it, but refused where it sends it to another site'(page, site) {
      await page.goto(site.url + '?file=/fixtures/elsewhere.lvl');
      await page.waitForFunction(() => document.getElementById('status').textContent !== '', null, { timeout: 10000 });
      assert.strictEqual(await page.textContent('#status'), 'only a file of this site can be named in the address');
      assert.strictEqual(await h.cells(page), null, 'nothing was started');
      await page.goto(site.url + '?file=/fixtures/moved.lvl');
      await waitForText(page, 2, 0, BANNER_PROMPT);
      assert.strictEqual(await page.textContent('#file-info'), 'moved.lvl: 8 levels');
      await press(page, 'Space');
      await waitForText(page, LEVEL_LINE.row, 70, '1 /  8');
    },

    async 'a served 1 GiB file is read by range, a record\'s slice at a time'(page, site) {
      site.served.bytes = 0;
      await page.goto(site.url + '?file=/fixtures/sparse.lvl&level=8');
      await waitForText(page, 2, 0, BANNER_PROMPT);
      assert.strictEqual(await page.textContent('#file-count'), ': 32767 levels');
      await press(page, 'Space');
      await waitForText(page, LEVEL_LINE.row, 69, ' 8 / 32767');
      // The frame and playfield (the panel counts other levels).
      h.expectCanvasIsExport(await h.snapshot(page), h.exportPng(8, ''), 'level 8 of the served file', 66);
      assert.ok(site.served.bytes < 1024 * 1024, `${site.served.bytes} bytes served`);
    },

    async 'an app: its manifest opens level files, takes shared ones and names icons of their sizes'(page, site) {
      await page.goto(site.url);
      const manifest = await page.evaluate(() => fetch(document.querySelector('link[rel="manifest"]').href)
        .then((response) => response.json()));
      assert.strictEqual(manifest.display, 'standalone');
      assert.ok(manifest.icons.some((icon) => icon.sizes === '512x512' && icon.type === 'image/png'));
      assert.deepStrictEqual(Object.values(manifest.file_handlers[0].accept)[0].map((s) => s.toLowerCase()).sort(),
        ['.lvl', '.lvl']);
      assert.strictEqual(manifest.share_target.method, 'POST');
      assert.strictEqual(manifest.share_target.enctype, 'multipart/form-data');
      assert.strictEqual(manifest.share_target.params.files[0].name, 'level');
      for (const icon of manifest.icons) {
        const size = await page.evaluate((src) => new Promise((resolve) => {
          const image = new Image();
          image.onload = () => resolve(`${image.naturalWidth}x${image.naturalHeight}`);
          image.onerror = () => resolve('broken');
          image.src = src;
        }), icon.src);
        assert.strictEqual(size, icon.sizes, icon.src);
      }
    },

    async 'chromium finds no installability error in a profile of its own'(page, site) {
      const profile = await require('./browser.js').launchProfile();
      try {
        const tab = await profile.newPage();
        await tab.goto(site.url);
        await tab.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15000 });
        const session = await profile.newCDPSession(tab);
        const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
        assert.deepStrictEqual(installabilityErrors, []);
      } finally {
        await profile.close();
      }
    },

    async 'a file shared to the installed page (its share target) opens in the viewer'(page, site) {
      await page.goto(site.url);
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15000 });
      const manifest = await page.evaluate(() => fetch('manifest.webmanifest').then((response) => response.json()));
      // The form a system's share sheet sends.
      await page.evaluate(([target, samples]) => {
        const form = document.createElement('form');
        form.method = 'post';
        form.enctype = 'multipart/form-data';
        form.action = target.action;
        const input = document.createElement('input');
        input.type = 'file';
        input.name = target.params.files[0].name;
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(samples)], 'shared one.lvl'));
        input.files = transfer.files;
        form.appendChild(input);
        document.body.appendChild(form);
        form.submit();
      }, [manifest.share_target, Array.from(h.samples)]);
      await waitForText(page, 2, 0, BANNER_PROMPT);
      assert.strictEqual(await page.textContent('#file-info'), 'shared one.lvl: 8 levels');
      await press(page, 'Space');
      await waitForText(page, LEVEL_LINE.row, 70, '1 /  8');
    },

    async 'offline after one visit: the page opens, runs its samples and a file of the system'(page, site) {
      await page.goto(site.url);
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15000 });
      await page.context().setOffline(true);
      try {
        await page.goto(site.url);
        await page.click('#samples-here');
        await waitForText(page, 2, 0, BANNER_PROMPT);
        assert.strictEqual(await page.textContent('#file-info'), 'samples.lvl: 8 levels');
        await press(page, 'Space');
        await waitForText(page, LEVEL_LINE.row, 70, '1 /  8');
        await press(page, 'ArrowRight');
        await waitForText(page, LEVEL_LINE.row, 70, '2 /  8');
        h.expectCanvasIsExport(await h.snapshot(page), h.exportPng(2, ''), 'level 2 offline');
        await page.setInputFiles('#file', { name: 'mine.lvl', mimeType: 'application/octet-stream', buffer: h.samples });
        await waitForText(page, 2, 0, BANNER_PROMPT);
        assert.strictEqual(await page.textContent('#file-info'), 'mine.lvl: 8 levels');
      } finally {
        await page.context().setOffline(false);
      }
    },

    async 'a pack\'s viewer offline after one visit: its level file was kept'(page) {
      const atlas = h.work + '/offline-atlas';
      require('child_process').execFileSync(h.levelTool, ['atlas', h.samplesPath, '-o', atlas, '--viewer', '--quiet'],
        { stdio: 'inherit' });
      const served = await require('./site_server.js').serveSite(atlas);
      try {
        await page.goto(served.url + 'viewer/index.html?level=3');
        await waitForText(page, 2, 0, BANNER_PROMPT);
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15000 });
        await page.context().setOffline(true);
        try {
          await page.goto(served.url + 'viewer/index.html?level=4');
          await waitForText(page, 2, 0, BANNER_PROMPT);
          await press(page, 'Space');
          await waitForText(page, LEVEL_LINE.row, 70, '4 /  8');
        } finally {
          await page.context().setOffline(false);
        }
      } finally {
        await served.close();
      }
    },
  };
}

module.exports = { appTests, touchScreen };
