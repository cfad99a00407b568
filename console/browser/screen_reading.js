// What the page reads off the viewer's screen, as a reader of the screen
// would: the panel (level, level count, the four view options) and the
// last line the program wrote. From the cells alone, so that neither the
// viewer nor the device knows of the page.
'use strict';
(function () {
  // The panel as the screen shows it: the level line at 0-based row 4
  // from column 69 (a long one carries on at the start of row 5) and the
  // four option values below it; null while the screen shows no panel of
  // a file of that many levels.
  function panelState(cells, levels) {
    if (!cells || !levels) return null;
    const text = (row, column, length) => {
      let found = '';
      for (let x = column; x < column + length; x++) found += String.fromCharCode(cells[(row * 80 + x) * 2]);
      return found;
    };
    if (text(0, 69, 8) !== 'DUZAZIDA') return null;
    // "N / M", each number right-aligned in two places at least.
    const line = text(4, 69, 11) + text(5, 0, 2);
    const match = /^ ?(\d+) \/ /.exec(line);
    if (!match) return null;
    const count = String(levels).padStart(2);
    if (line.substr(match[0].length, count.length) !== count) return null;
    const value = (row) => text(row, 69, 7).trim();
    return {
      level: Number(match[1]),
      count: levels,
      blink: value(7) === 'ON',
      hiding: value(10) === 'ON',
      xTiles: value(13) === 'ON',
      charSet: value(16),
    };
  }

  // The view keys that lead from the initial options to the state, in
  // the order b h x 2.
  function stateKeys(state) {
    return (state.blink ? 'b' : '') + (state.hiding ? 'h' : '') + (state.xTiles ? 'x' : '') +
      (state.charSet === '2' ? '2' : '');
  }

  function describe(state) {
    return `Level ${state.level} of ${state.count}. Blinking ${state.blink ? 'on' : 'off'}, ` +
      `hidden tiles ${state.hiding ? 'hidden' : 'shown'}, X tiles ${state.xTiles ? 'shown' : 'hidden'}, ` +
      `character set ${state.charSet}.`;
  }

  // Code page 437 from 128 on, for the screen's text.
  const CP437_HIGH =
    '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5' +
    '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192' +
    '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb' +
    '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510' +
    '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567' +
    '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580' +
    '\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229' +
    '\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0';

  // The last line of text on the screen that is not a key prompt: what
  // the program said before it ended.
  function lastScreenLine(cells) {
    if (!cells) return '';
    for (let row = 24; row >= 0; row--) {
      let line = '';
      for (let x = 0; x < 80; x++) {
        const code = cells[(row * 80 + x) * 2];
        line += code >= 128 ? CP437_HIGH[code - 128] : code < 32 ? ' ' : String.fromCharCode(code);
      }
      line = line.trim();
      if (line !== '' && line !== 'Press any key to continue.') return line;
    }
    return '';
  }

  window.duzazidaReading = { panelState, stateKeys, describe, lastScreenLine };
})();
