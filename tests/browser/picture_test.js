// The page's pictures of its screen, in both engines: made by the
// viewer's own PNG encoder, they are the very files duzazida-level render
// writes for the same level and view. Run by viewer_test.js, whose helpers
// they are given.
'use strict';
const assert = require('assert');
const fs = require('fs');

// Two PNG files are the same bytes; when not, where they part and how
// their pixels differ, as the tests' reader sees them.
function expectSameFile(actual, expected, what, readPng) {
  if (actual.equals(expected)) return;
  let at = 0;
  while (at < actual.length && at < expected.length && actual[at] === expected[at]) at += 1;
  let pixels = 'unreadable';
  try {
    const [a, b] = [readPng(actual), readPng(expected)];
    let differences = 0;
    for (let i = 0; i < Math.max(a.rgb.length, b.rgb.length); i++) if (a.rgb[i] !== b.rgb[i]) differences += 1;
    pixels = `${a.width}x${a.height} against ${b.width}x${b.height}, ${differences} channel bytes differ`;
  } catch (_) { /* said as unreadable */ }
  assert.fail(`${what}: ${actual.length} bytes against render's ${expected.length}, first differing at byte ${at}; ` +
    `pixels: ${pixels}`);
}

function pictureTests(h) {
  const { DEADLINE_MS, waitForText, press, BANNER_PROMPT, LEVEL_LINE } = h;

  return {
    async 'the saved picture is the file render writes for the same screen, byte for byte, blinking cells shown'(page, site) {
      await page.goto(site.url + '?file=/fixtures/samples.lvl&level=5&keys=bx2');
      await waitForText(page, 2, 0, BANNER_PROMPT);
      await press(page, 'Space');
      await waitForText(page, LEVEL_LINE.row, 70, '5 /  8');
      await page.waitForFunction(() => document.getElementById('panel-state').textContent.startsWith('Level 5 of 8. Blinking on'),
        null, { timeout: DEADLINE_MS });
      const download = page.waitForEvent('download', { timeout: DEADLINE_MS });
      await page.click('#save');
      const saved = await download;
      assert.strictEqual(saved.suggestedFilename(), 'samples-level-5.png');
      const file = h.work + '/saved.png';
      await saved.saveAs(file);
      expectSameFile(fs.readFileSync(file), h.exportFile(5, 'bx2'), 'the saved picture', h.readPng);
    },

    // The page's picture of a screen, in either engine, is made by the
    // viewer's own encoder: the same chunks, pixels and deflate as the tool.
    async 'a screen\'s picture is the very file of render, in each view'(page, site) {
      const cases = [[1, ''], [5, 'bx2'], [7, 'h'], [8, 'x']];
      for (const [level, keys] of cases) {
        await page.goto(site.url + `?file=/fixtures/samples.lvl&level=${level}` + (keys ? `&keys=${keys}` : ''));
        await waitForText(page, 2, 0, BANNER_PROMPT);
        await press(page, 'ArrowRight'); // ends the banner's key wait; taken whole
        const state = `Level ${level} of 8. Blinking ${keys.includes('b') ? 'on' : 'off'}, ` +
          `hidden tiles ${keys.includes('h') ? 'hidden' : 'shown'}, X tiles ${keys.includes('x') ? 'shown' : 'hidden'}, ` +
          `character set ${keys.includes('2') ? 2 : 1}.`;
        await page.waitForFunction((text) => document.getElementById('panel-state').textContent === text, state,
          { timeout: DEADLINE_MS });
        const bytes = await page.evaluate(async () => {
          const blob = await window.duzazidaDevice.stillPicture();
          const data = new Uint8Array(await blob.arrayBuffer());
          let binary = '';
          for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
          return { type: blob.type, base64: btoa(binary) };
        });
        assert.strictEqual(bytes.type, 'image/png');
        expectSameFile(Buffer.from(bytes.base64, 'base64'), h.exportFile(level, keys), `level ${level}, keys '${keys}'`,
          h.readPng);
      }
    },
  };
}

module.exports = { pictureTests };
