// The viewer in words, for the page's readers and its address: the state
// the device tells (level, level count, the four view options) and what a
// key wait asks, from the screen's rows as text (browser_device.cpp).
'use strict';
(function () {
  // The view keys that lead from the initial options to the state, in
  // the order b h x 2.
  function stateKeys(state) {
    return (state.blink ? 'b' : '') + (state.hiding ? 'h' : '') + (state.xTiles ? 'x' : '') +
      (state.charSet === 2 ? '2' : '');
  }

  function describe(state) {
    return `Level ${state.level} of ${state.count}. Blinking ${state.blink ? 'on' : 'off'}, ` +
      `hidden tiles ${state.hiding ? 'hidden' : 'shown'}, X tiles ${state.xTiles ? 'shown' : 'hidden'}, ` +
      `character set ${state.charSet}.`;
  }

  // A row as words: the frame's shades and lines and the blanks between
  // are no words.
  function spoken(row) {
    return row.replace(/[\u2500-\u259f]/g, ' ').replace(/\s+/g, ' ').trim();
  }

  // What the screen says that it did not before (both as the device's
  // text, rows joined by newlines): the characters that changed, row by
  // row, as one text.
  function newlySaid(before, now) {
    const old = before.split('\n');
    return now.split('\n').map((row, y) => {
      const was = Array.from(old[y] || '');
      return spoken(Array.from(row).map((character, x) => (character === was[x] ? ' ' : character)).join(''));
    }).filter((row) => row !== '').join(' ');
  }

  // The last line of text on the screen that is not a key prompt: what
  // the program said before it ended.
  function lastLine(text) {
    const rows = text.split('\n').map((row) => row.trim()).filter((row) => row !== '' &&
      row !== 'Press any key to continue.');
    return rows.length ? rows[rows.length - 1] : '';
  }

  window.duzazidaReaders = { stateKeys, describe, newlySaid, lastLine };
})();
